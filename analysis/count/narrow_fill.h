#pragma once

#include "analysis/count/region_fill.h"
#include "analysis/fill_colors.h"
#include "analysis/picture.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// The plain count (as ColumnFill) for pictures narrower than NarrowWidth,
// where a row of white bits padded to a 64-bit word would cost up to 64 bits
// a pixel. The white bits are kept column by column instead, 64 rows to a
// word, and the cells are filled on the picture itself.
class NarrowFill {
public:
    NarrowFill(Picture& work, const FillColorSource& colors);

    // Fills the next cells until `cells` are filled or none is left, and
    // returns the number filled so far.
    std::int64_t fillUpTo(std::int64_t cells);

    const FillColorSource& colors() const { return colors_; }

private:
    bool nextSeed(int& x, int& y);

    Picture& work_;
    int blocks_; // blocks of 64 rows
    // For each column, for each block of rows: its white pixels as they were
    // at the start, row 0 left out (never scanned).
    std::vector<std::uint64_t> columns_;
    RegionFill fill_;
    FillColorSource colors_;
    std::int64_t filled_ = 0;
    // Where the walk stands: the next word, the marks of the current one not
    // yet visited, and the last scanned bit of the word above it.
    int x_ = 1;
    int block_ = 0;
    std::uint64_t seeds_ = 0;
    std::uint64_t carry_ = 0;
    int wordX_ = 0;
    int wordBlock_ = 0;
};

} // namespace isletrix
