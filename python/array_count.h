#pragma once

#include "analysis/count/huge_pages.h"
#include "analysis/count_input.h"
#include "analysis/measure/cell_table.h"
#include "analysis/picture.h"
#include "cli/count_options.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace isletrix::python {

// Everything one count of an array leaves behind.
struct ArrayCount {
    std::int64_t kept = 0;
    std::int64_t leftOut = 0;
    std::optional<std::uint32_t> level;
    // Under a recipe, the diameter it took (given or estimated).
    std::optional<CellSizes> sizes;
    // The picture as counted (framed, lines merged, cells white): what the
    // colouring paints on.
    std::shared_ptr<const Picture> work;
    // Row-major, 0 for no cell, else the cell's number.
    std::shared_ptr<BigVector<std::uint32_t>> labels;
    std::shared_ptr<const CellTable> table;
    CellFilter filter;
};

// Counts a source as isletrix-count counts a file with the same options:
// the frame, the lines (if any), the split and the filter.
ArrayCount countSource(CountSource source, std::optional<Picture> lines, const cli::SingleCount& options);

// The picture coloured as --save writes it: every cell in its drawn colour,
// those left out by the filter grey.
Picture colouredCells(const ArrayCount& count, std::uint64_t seed);

// The kept cells' columns of the table, in the CSV's order and names.
struct TableColumns {
    std::vector<std::int64_t> cell, area;
    std::vector<double> centroidX, centroidY;
    std::vector<std::int64_t> xMin, yMin, xMax, yMax, perimeter;
    std::vector<bool> touchesFrame;
    bool hasIntensity = false;
    std::vector<double> mean;
    std::vector<std::int64_t> min, max;
};
TableColumns keptColumns(const CellTable& table, const CellFilter& filter, std::int64_t kept);

} // namespace isletrix::python
