#pragma once

#include "analysis/split/count_split.h"

#include <QWidget>

class QAction;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;

// The suggested lines' panel: what the seeds are and the smallest cell the
// lines are proposed for, how many there are, and the commands that keep or
// drop them.
class SuggestionsPanel : public QWidget {
    Q_OBJECT
public:
    // The buttons trigger these actions (the Edit menu's).
    SuggestionsPanel(QAction* keepAll, QAction* dropAll, QAction* finish, QWidget* parent = nullptr);

    // The seeds chosen: Automatic (the default), Shape, or Intensity while
    // it is allowed.
    isletrix::SplitSeeds seeds() const;
    // Shows seeds chosen before, without asking for proposals.
    void setSeeds(isletrix::SplitSeeds seeds);
    // Intensity needs a recipe's brightness: without one it is disabled,
    // saying why, and Automatic, which is then by shape, is shown chosen
    // (without asking for proposals).
    void allowIntensity(bool allowed);

    double smallestCell() const;
    // Shows a value without asking for new proposals.
    void showSmallestCell(double diameter);
    void showState(const QString& text);
    QString stateText() const;

signals:
    // The user set another smallest cell.
    void smallestCellChanged(double diameter);
    // The user chose other seeds.
    void seedsChanged();

private:
    QRadioButton* automatic_;
    QRadioButton* shape_;
    QRadioButton* intensity_;
    QDoubleSpinBox* smallest_;
    QLabel* state_;
};
