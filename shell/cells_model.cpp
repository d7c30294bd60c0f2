/*
 * Serves cells to Qt views as table rows without reordering the records: a permutation maps each
 * row to a cell, and sorting rewrites only that. setCells replaces the records and rebuilds the
 * permutation inside a model reset, while sort rebuilds it inside a layout change and carries
 * persistent indexes along. Reads by row go through the permutation, so it must be as long as the
 * records whenever a view can ask. The search by cell number and the order of equal keys both rely
 * on the records arriving in number order.
 */
#include "cells_model.h"

#include <algorithm>
#include <numeric>

using isletrix::CellRecord;

namespace {

// Orders indices into `cells` by key(cell), equal keys by number.
template <class Key>
void sortBy(std::vector<std::int32_t>& order, const std::vector<CellRecord>& cells, Qt::SortOrder direction,
            Key key)
{
    using Value = decltype(key(cells.front()));
    // Keys side by side with their index: the sort reads no records.
    std::vector<std::pair<Value, std::int32_t>> keyed(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        keyed[i] = {key(cells[i]), std::int32_t(i)};
    if (direction == Qt::AscendingOrder)
        std::sort(keyed.begin(), keyed.end());
    else
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            // Ties still go by rising index when the keys fall, which reversing an ascending sort
            // would not give: areas 5, 9, 5 at indices 0, 1, 2 come out as 1, 0, 2.
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].second;
}

} // namespace

CellsModel::CellsModel(QObject* parent) : QAbstractTableModel(parent) {}

void CellsModel::setCells(std::vector<CellRecord> cells, bool intensity)
{
    beginResetModel();
    cells_ = std::move(cells);
    intensity_ = intensity;
    // Without intensity the columns from Mean on do not exist, so a sort by one of them falls back
    // to the cell number; the direction is kept.
    if (!intensity_ && sortColumn_ >= Mean)
        sortColumn_ = Number;
    // The permutation has to fit the new cells before the reset ends, since views read the rows
    // again from then on.
    order();
    endResetModel();
}

int CellsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(cells_.size());
}

int CellsModel::columnCount(const QModelIndex& parent) const
{
    // Max is 12 and TouchesFrame 9, so there are 13 columns with intensity and 10 without.
    return parent.isValid() ? 0 : (intensity_ ? Max + 1 : TouchesFrame + 1);
}

QVariant CellsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    const CellRecord& cell = cellAt(index.row());
    switch (index.column()) {
    case Number: return qlonglong(cell.number);
    case Area: return qlonglong(cell.area);
    // The two decimals are for display only; sorting compares the stored value, so rows that look
    // equal may still differ.
    case CentroidX: return QString::number(cell.centroidX, 'f', 2);
    case CentroidY: return QString::number(cell.centroidY, 'f', 2);
    case XMin: return cell.xMin;
    case YMin: return cell.yMin;
    case XMax: return cell.xMax;
    case YMax: return cell.yMax;
    case Perimeter: return qlonglong(cell.perimeter);
    case TouchesFrame: return cell.touchesFrame ? tr("yes") : tr("no");
    case Mean: return QString::number(cell.meanIntensity, 'f', 2);
    case Min: return uint(cell.minIntensity);
    case Max: return uint(cell.maxIntensity);
    default: return {};
    }
}

QVariant CellsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers go to the base class, which numbers them from 1 by position, whatever cell the
    // row shows.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Number: return tr("Cell");
    case Area: return tr("Area (px²)");
    case CentroidX: return tr("Centroid x");
    case CentroidY: return tr("Centroid y");
    case XMin: return tr("X min");
    case YMin: return tr("Y min");
    case XMax: return tr("X max");
    case YMax: return tr("Y max");
    case Perimeter: return tr("Perimeter");
    case TouchesFrame: return tr("Touches frame");
    case Mean: return tr("Mean");
    case Min: return tr("Min");
    case Max: return tr("Max");
    default: return {};
    }
}

void CellsModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes still hold rows of the old order, so that order is needed to tell which
    // cell each one meant.
    const std::vector<std::int32_t> previous = order_;
    sortColumn_ = column;
    sortOrder_ = order;
    this->order();

    // Selected and current rows follow their cells.
    const QModelIndexList before = persistentIndexList();
    if (!before.isEmpty()) {
        std::vector<std::int32_t> rowOfCell(order_.size());
        // Inverts the permutation, so each index moves without a search. If the order goes from 0,
        // 1, 2 to 2, 0, 1, rowOfCell is 1, 2, 0, and an index on row 2 (cell 2) moves to row 0.
        for (std::size_t row = 0; row < order_.size(); ++row)
            rowOfCell[std::size_t(order_[row])] = std::int32_t(row);
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before)
            after << this->index(rowOfCell[std::size_t(previous[std::size_t(index.row())])], index.column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CellsModel::order()
{
    order_.resize(cells_.size());
    const Qt::SortOrder d = sortOrder_;
    switch (sortColumn_) {
    case Area: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.area; }); return;
    case CentroidX: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.centroidX; }); return;
    case CentroidY: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.centroidY; }); return;
    case XMin: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.xMin; }); return;
    case YMin: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.yMin; }); return;
    case XMax: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.xMax; }); return;
    case YMax: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.yMax; }); return;
    case Perimeter: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.perimeter; }); return;
    case TouchesFrame: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.touchesFrame; }); return;
    case Mean: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.meanIntensity; }); return;
    case Min: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.minIntensity; }); return;
    case Max: sortBy(order_, cells_, d, [](const CellRecord& c) { return c.maxIntensity; }); return;
    default:
        // Cells come in number order.
        std::iota(order_.begin(), order_.end(), 0);
        if (d == Qt::DescendingOrder)
            std::reverse(order_.begin(), order_.end());
        return;
    }
}

int CellsModel::rowOf(std::int64_t number) const
{
    // Cells are in number order: find the cell, then its row.
    const auto found = std::lower_bound(cells_.begin(), cells_.end(), number,
                                        [](const CellRecord& c, std::int64_t n) { return c.number < n; });
    // The search stops at the first number not below the one asked for: with 1, 3, 4 in the table,
    // asking for 2 lands on 3, hence the second test.
    if (found == cells_.end() || found->number != number)
        return -1;
    const auto index = std::int32_t(found - cells_.begin());
    // This scan is linear in the rows, but it must succeed because the permutation holds each
    // index once.
    const auto row = std::find(order_.begin(), order_.end(), index);
    return int(row - order_.begin());
}
