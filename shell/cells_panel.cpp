/*
 * Connects the filter widgets, the area histogram, the summary and the table of cells. A change to
 * the filter moves the histogram's limits at once and is then only announced; the table and
 * summary change when showCells is called with the filter in force. showCells feeds all the cells'
 * areas to the histogram but only the kept cells to the model. While it sets the spin boxes
 * itself, a flag keeps takeFilter from announcing a change.
 */
#include "cells_panel.h"

#include "area_histogram.h"
#include "cells_model.h"
#include "ui_cells_panel.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <limits>

using isletrix::CellFilter;
using isletrix::CellRecord;

namespace {

int spinValue(std::int64_t area)
{
    // A spin box holds an int, so larger areas are cut to its maximum: 3000000000 becomes
    // 2147483647.
    return int(std::clamp<std::int64_t>(area, 1, std::numeric_limits<int>::max()));
}

} // namespace

CellsPanel::CellsPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CellsPanel)
    , model_(new CellsModel(this))
{
    ui->setupUi(this);
    histogram_ = new AreaHistogram(*ui->AreaHistogramView);
    QTableView* view = ui->CellsTable;
    // The model has to be set before the connection to the selection model below, because setModel
    // gives the view a new selection model.
    view->setModel(model_);
    view->sortByColumn(CellsModel::Number, Qt::AscendingOrder);
    // Rows of one height, never measured: the table stays smooth with
    // hundreds of thousands of them.
    QHeaderView* rows = view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* columns = view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    fitColumns();
    ui->SummaryLabel->setText(tr("No cells counted yet."));
    ui->PastCountLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: #a05000;"));
    ui->PastCountLabel->hide();

    // Ties one check box to its spin box. Toggling the box changes the filter either way, but a
    // new value matters only while the box is checked.
    const auto limit = [this](QCheckBox* check, QSpinBox* spin) {
        connect(check, &QCheckBox::toggled, this, [this, spin](bool on) {
            spin->setEnabled(on);
            takeFilter();
        });
        connect(spin, &QSpinBox::valueChanged, this, [this, check] {
            if (check->isChecked())
                takeFilter();
        });
    };
    limit(ui->MinAreaCheck, ui->MinAreaSpin);
    limit(ui->MaxAreaCheck, ui->MaxAreaSpin);
    connect(ui->ExcludeEdges, &QCheckBox::toggled, this, &CellsPanel::takeFilter);
    connect(ui->ShowNumbers, &QCheckBox::toggled, this, &CellsPanel::showNumbersToggled);
    connect(ui->ExportCsv, &QPushButton::clicked, this, &CellsPanel::exportRequested);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The current row can be deselected while it stays current, so its selection is tested
        // too, and -1 is sent when it fails.
        const QModelIndex current = ui->CellsTable->selectionModel()->currentIndex();
        emit selectionChanged(current.isValid() && ui->CellsTable->selectionModel()->isRowSelected(current.row())
                                  ? current.row()
                                  : -1);
    });
}

CellsPanel::~CellsPanel()
{
    // This frees only the structure that holds the widget pointers; the widgets are children of
    // the panel and go with it.
    delete ui;
}

QTableView& CellsPanel::table() const
{
    return *ui->CellsTable;
}

QWidget& CellsPanel::filterBox() const
{
    return *ui->FilterBox;
}

CellFilter CellsPanel::filter() const
{
    CellFilter filter;
    if (ui->MinAreaCheck->isChecked())
        filter.minArea = ui->MinAreaSpin->value();
    if (ui->MaxAreaCheck->isChecked())
        filter.maxArea = ui->MaxAreaSpin->value();
    filter.excludeEdges = ui->ExcludeEdges->isChecked();
    return filter;
}

bool CellsPanel::showsNumbers() const
{
    return ui->ShowNumbers->isChecked();
}

void CellsPanel::showCountPast()
{
    if (!counted_)
        return;
    ui->PastCountLabel->show();
    ui->SummaryLabel->setEnabled(false);
}

bool CellsPanel::countPast() const
{
    // isHidden reports only an explicit hide, so the answer holds even while the panel itself is
    // not on screen; isVisible would then say false.
    return !ui->PastCountLabel->isHidden();
}

void CellsPanel::takeFilter()
{
    if (updating_)
        return;
    const CellFilter chosen = filter();
    histogram_->setLimits(chosen.minArea, chosen.maxArea);
    emit filterChanged();
}

void CellsPanel::showCells(const isletrix::CellTable& table, bool newCount, const isletrix::CellFilter& inForce)
{
    counted_ = !table.empty();
    if (newCount || !counted_) {
        ui->PastCountLabel->hide();
        ui->SummaryLabel->setEnabled(true);
    }
    // The histogram marks the panel's own limits, while inForce, which may be stricter, decides
    // which cells are kept.
    const CellFilter chosen = filter();
    std::vector<CellRecord> kept;
    std::vector<std::int64_t> areas;
    kept.reserve(std::size_t(table.size()));
    areas.reserve(std::size_t(table.size()));
    table.forEach([&](const CellRecord& cell) {
        areas.push_back(cell.area);
        if (inForce.keeps(cell))
            kept.push_back(cell);
    });
    const int columnsBefore = model_->columnCount();
    model_->setCells(std::move(kept), table.hasIntensity());
    // Columns are refitted only when their number changes, so widths set by the user survive a
    // mere change of filter.
    if (model_->columnCount() != columnsBefore)
        fitColumns();
    histogram_->setAreas(areas);
    histogram_->setLimits(chosen.minArea, chosen.maxArea);
    // The button follows the whole table, not the kept cells: a filter that leaves out every cell
    // does not disable it.
    ui->ExportCsv->setEnabled(!table.empty());

    // A limit not in use starts from the areas found, so that turning it
    // on leaves every cell in.
    if (newCount && !areas.empty()) {
        // The areas are those of all cells, not just the kept ones: 12, 40 and 7 give a minimum of
        // 7 and a maximum of 40. The test above matters, as an empty list has no element to read.
        const auto [smallest, largest] = std::minmax_element(areas.begin(), areas.end());
        updating_ = true;
        if (!ui->MinAreaCheck->isChecked())
            ui->MinAreaSpin->setValue(spinValue(*smallest));
        if (!ui->MaxAreaCheck->isChecked())
            ui->MaxAreaSpin->setValue(spinValue(*largest));
        updating_ = false;
    }

    // Leaving here means the summary is computed only for a table with cells.
    if (table.empty()) {
        ui->SummaryLabel->setText(tr("No cells counted yet."));
        return;
    }
    const isletrix::CellSummary summary = isletrix::summarize(table, inForce);
    ui->SummaryLabel->setText(
        tr("Cells: %1    Left out: %2\nTotal area: %3 px²    Mean: %4 px²    Median: %5 px²\nArea fraction: %6 %")
            .arg(summary.count)
            .arg(summary.leftOut)
            .arg(summary.totalArea)
            .arg(summary.meanArea, 0, 'f', 1)
            .arg(summary.medianArea, 0, 'f', 1)
            .arg(summary.areaFraction * 100, 0, 'f', 2));
}

void CellsPanel::fitColumns()
{
    // From the headers and the widest likely value, never from the rows.
    QHeaderView* header = ui->CellsTable->horizontalHeader();
    const QFontMetrics metrics = header->fontMetrics();
    // Values are measured in the panel's font and titles in the header's, and the wider of the two
    // sets the column's width.
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("0000000"));
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString title = model_->headerData(column, Qt::Horizontal).toString();
        header->resizeSection(column, std::max(digits, metrics.horizontalAdvance(title)) + 28);
    }
}

void CellsPanel::selectCell(std::int64_t number)
{
    QTableView* view = ui->CellsTable;
    const int row = model_->rowOf(number);
    if (row < 0) {
        // This drops the current index along with the selection, so no row stays current.
        view->selectionModel()->clear();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    // Rows extends the selection from column 0 to the whole row, which isRowSelected needs to
    // report the row as selected. The panel's selectionChanged signal follows from here just as
    // from a click.
    view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

std::vector<CellRecord> CellsPanel::selectedCells(std::size_t limit) const
{
    std::vector<CellRecord> cells;
    const QItemSelection selection = ui->CellsTable->selectionModel()->selection();
    // Cells come in the order of the selection's ranges, which need not be the table's. They are
    // copies, so they outlive the next setCells, and the limit bounds the copying when a huge
    // table is selected.
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom() && cells.size() < limit; ++row)
            cells.push_back(model_->cellAt(row));
    return cells;
}
