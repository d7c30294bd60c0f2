#pragma once

#include <QLabel>

// A link-styled label (bold, blue, pointing-hand cursor) that reports a
// left-button click released over it, as a static-text link does.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
