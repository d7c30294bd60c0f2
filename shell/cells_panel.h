#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/measure/cell_table.h"

#include <QWidget>

#include <cstdint>
#include <vector>

namespace Ui { class CellsPanel; }
class AreaHistogram;
class CellsModel;
class QTableView;

// The Cells panel: the histogram of every cell's area with the filter's
// limits, the summary of the kept cells, the filter, and a sortable table of
// the kept cells. It holds the filter; the window applies it.
class CellsPanel : public QWidget {
    Q_OBJECT
public:
    explicit CellsPanel(QWidget* parent = nullptr);
    ~CellsPanel() override;

    isletrix::CellFilter filter() const;
    // Shows a count's cells under the filter in force (the panel's, or with
    // a recipe's size filter added); an empty table clears the panel.
    // `newCount`: the cells of another count than those shown.
    void showCells(const isletrix::CellTable& table, bool newCount, const isletrix::CellFilter& inForce);
    bool showsNumbers() const;
    // Marks the cells shown as those of a count made before the lines or
    // the threshold changed, until another count's cells are shown.
    void showCountPast();
    bool countPast() const;

    CellsModel& model() const { return *model_; }
    QTableView& table() const;
    QWidget& filterBox() const;
    AreaHistogram& histogram() const { return *histogram_; }

    // Selects the cell's row and scrolls to it; a cell not in the table
    // clears the selection.
    void selectCell(std::int64_t number);
    // The selected rows' cells, at most `limit` of them.
    std::vector<isletrix::CellRecord> selectedCells(std::size_t limit = std::size_t(-1)) const;

signals:
    void filterChanged();
    // The selection changed; `current` is the row last selected, or -1.
    void selectionChanged(int current);
    void showNumbersToggled(bool on);
    void exportRequested();

private:
    void takeFilter();
    void fitColumns();

    Ui::CellsPanel* ui;
    CellsModel* model_;
    AreaHistogram* histogram_;
    bool updating_ = false; // widgets set by the panel itself, not the user
    bool counted_ = false;  // a count's cells are shown
};
