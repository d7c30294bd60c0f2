#pragma once

#include <QWidget>

class QAction;
class QDoubleSpinBox;
class QLabel;

// The suggested lines' panel: the smallest cell they are proposed for, how
// many there are, and the commands that keep or drop them.
class SuggestionsPanel : public QWidget {
    Q_OBJECT
public:
    // The buttons trigger these actions (the Edit menu's).
    SuggestionsPanel(QAction* keepAll, QAction* dropAll, QAction* finish, QWidget* parent = nullptr);

    double smallestCell() const;
    // Shows a value without asking for new proposals.
    void showSmallestCell(double diameter);
    void showState(const QString& text);
    QString stateText() const;

signals:
    // The user set another smallest cell.
    void smallestCellChanged(double diameter);

private:
    QDoubleSpinBox* smallest_;
    QLabel* state_;
};
