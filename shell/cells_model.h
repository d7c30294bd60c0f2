#pragma once

#include "analysis/measure/cell_record.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

// The rows of the Cells panel: one cell a row, the columns of the CSV file.
// Sorts itself: a permutation of the rows ordered by typed keys, so that
// hundreds of thousands of cells sort in a blink.
class CellsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Number,
        Area,
        CentroidX,
        CentroidY,
        XMin,
        YMin,
        XMax,
        YMax,
        Perimeter,
        TouchesFrame,
        Mean,
        Min,
        Max,
    };

    explicit CellsModel(QObject* parent = nullptr);

    // The cells in number order; the intensity columns only when `intensity`.
    // The sort chosen last is kept.
    void setCells(std::vector<isletrix::CellRecord> cells, bool intensity);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const isletrix::CellRecord& cellAt(int row) const { return cells_[std::size_t(order_[std::size_t(row)])]; }
    // The row showing a cell, or -1 when it is not in the table.
    int rowOf(std::int64_t number) const;

private:
    // The rows' cell indices ordered by the sort column.
    void order();

    std::vector<isletrix::CellRecord> cells_;
    std::vector<std::int32_t> order_; // row -> index into cells_
    bool intensity_ = false;
    int sortColumn_ = Number;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
