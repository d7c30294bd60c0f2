#pragma once

#include "analysis/count/cell_labels.h"
#include "analysis/measure/cell_table.h"

#include <memory>
#include <vector>

namespace isletrix {

// Measures the cells of a labelling as the count makes it, from its runs:
// a lone pixel costs nothing here (the table makes its record when read),
// a larger cell a few additions per run.
class LabelMeasurer {
public:
    // Before labels.paint(), which reuses the tables read here.
    LabelMeasurer(CellLabels& labels, const IntensityPlane* intensity);

    // After labels.paint(): the table, which takes the labelling's bits of
    // lone and first pixels.
    CellTable table(CellLabels& labels, std::shared_ptr<const IntensityPlane> intensity);

private:
    // One row's run starts and ends, and the pixels it shares with the row
    // above, with their running totals per word: a set for each thread.
    struct RowLists {
        std::vector<std::uint32_t> starts;
        std::vector<std::uint32_t> ends;
        std::vector<std::uint64_t> shared;
        std::vector<std::uint32_t> sharedBefore;
        void allocate(std::size_t wordsPerRow);
    };

    std::uint32_t numberCells(CellLabels& labels, std::uint32_t countUpTo);
    void sumRows(const CellLabels& labels, const IntensityPlane* intensity, RowLists& lists, int top, int bottom,
                 std::uint32_t cellFrom, std::uint32_t cellTo, int stopFrom);
    void restoreFirsts(CellLabels& labels);

    // Per larger cell, in the order of their topmost runs: the scan position
    // of the first pixel, which orders them by number.
    BigVector<std::uint32_t> firstPosition_;
    BigVector<CellTable::CellSums> sums_;
    BigVector<CellTable::IntensitySums> intensity_;
    RowLists rowLists_[2];
};

} // namespace isletrix
