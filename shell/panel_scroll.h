#pragma once

#include <QScrollArea>

// A panel in a dock: as wide as the panel asks, at any height, scrolling
// up and down what does not fit, so that a panel never pushes the window
// past the screen.
class PanelScroll : public QScrollArea {
    Q_OBJECT
public:
    PanelScroll(QWidget* panel, const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int barWidth() const;
};
