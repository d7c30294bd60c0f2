#pragma once

#include "analysis/count/cell_seeds.h"
#include "analysis/fill_colors.h"
#include "analysis/picture.h"
#include "analysis/count/region_fill.h"
#include "analysis/count/white_bits.h"

#include <cstdint>

namespace isletrix {

// The count the plain way: cells filled one at a time in scan order (column
// by column), so the picture can be looked at after any cell. Slower than
// CellLabels on big pictures, whose cells it paints in column order.
class ColumnFill {
public:
    // Starts from the picture as it is now, drawing colours from a copy of
    // `colors`.
    ColumnFill(Picture& work, const FillColorSource& colors);

    // Fills the next cells until `cells` are filled or none is left, and
    // returns the number filled so far.
    std::int64_t fillUpTo(std::int64_t cells);

    // The colour source after the cells filled so far.
    const FillColorSource& colors() const { return colors_; }

private:
    Picture& work_;
    WhiteBits white_;
    CellSeeds seeds_;
    RegionFill fill_;
    FillColorSource colors_;
    std::int64_t filled_ = 0;
};

} // namespace isletrix
