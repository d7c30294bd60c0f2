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
    // Once the runs are joined: numbers the larger cells. Only reads the
    // labelling, so its ranking may go on meanwhile.
    void numberCells(const CellLabels& labels, bool withIntensity);

    // Adds up every cell. Reads only the rows and runs, which painting
    // leaves alone: it may go on meanwhile.
    void sumCells(const CellLabels& labels, const IntensityPlane* intensity);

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

    void numberRuns(const CellLabels& labels, std::uint32_t countUpTo);
    void sumRows(const CellLabels& labels, const IntensityPlane* intensity, RowLists& lists, int top, int bottom,
                 std::uint32_t cellFrom, std::uint32_t cellTo, int stopFrom);

    // Per run, its cell among the larger ones, numbered in the order of their
    // root runs: the sums of the cells a row meets lie close together.
    BigVector<std::uint32_t> cellOfRun_;
    // Per larger cell: the scan position of its first pixel, which orders the
    // cells by number.
    BigVector<std::uint32_t> firstPosition_;
    BigVector<CellTable::CellSums> sums_;
    BigVector<CellTable::IntensitySums> intensity_;
    BigVector<std::uint32_t> order_;
    RowLists rowLists_[2];
    std::uint32_t upperCells_ = 0; // cells whose root runs lie above the middle row
};

} // namespace isletrix
