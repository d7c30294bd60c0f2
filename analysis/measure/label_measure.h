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
    void numberCells(CellLabels& labels);
    void sumRows(const CellLabels& labels, const IntensityPlane* intensity);

    ScanRanks joinedFirsts_;
    BigVector<std::uint32_t> cellOfRun_;
    std::vector<CellTable::CellSums> sums_;
    std::vector<CellTable::IntensitySums> intensity_;
};

} // namespace isletrix
