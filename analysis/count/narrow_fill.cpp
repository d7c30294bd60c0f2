#include "analysis/count/narrow_fill.h"

#include <bit>

namespace isletrix {

NarrowFill::NarrowFill(Picture& work, const FillColorSource& colors)
    : work_(work)
    , blocks_((work.height() + 63) / 64)
    , colors_(colors)
{
    const int width = work.width();
    if (width < 2 || work.height() < 2) {
        x_ = width; // nothing is scanned
        return;
    }
    columns_.assign(std::size_t(width) * std::size_t(blocks_), 0);
    for (int y = 1; y < work.height(); ++y) {
        const Color* row = work.row(y);
        const std::size_t block = std::size_t(y >> 6);
        for (int x = 1; x < width; ++x)
            columns_[std::size_t(x) * std::size_t(blocks_) + block] |= std::uint64_t(row[x] == CellColor) << (y & 63);
    }
}

// A scanned white pixel whose left and upper neighbours are not scanned white
// pixels: where the scan can meet a new cell (see CellSeeds).
bool NarrowFill::nextSeed(int& x, int& y)
{
    while (seeds_ == 0) {
        if (x_ >= work_.width())
            return false;
        const std::size_t at = std::size_t(x_) * std::size_t(blocks_) + std::size_t(block_);
        const std::uint64_t white = columns_[at];
        const std::uint64_t left = columns_[at - std::size_t(blocks_)]; // column 0 holds none
        seeds_ = white & ~left & ~((white << 1) | carry_);
        carry_ = white >> 63;
        wordX_ = x_;
        wordBlock_ = block_;
        if (++block_ == blocks_) {
            block_ = 0;
            carry_ = 0;
            ++x_;
        }
    }
    x = wordX_;
    y = wordBlock_ * 64 + std::countr_zero(seeds_);
    seeds_ &= seeds_ - 1;
    return true;
}

std::int64_t NarrowFill::fillUpTo(std::int64_t cells)
{
    int x = 0;
    int y = 0;
    while (filled_ < cells && nextSeed(x, y)) {
        if (work_.row(y)[x] != CellColor)
            continue; // filled with an earlier cell
        fill_.StartFill(work_, {x, y}, colors_.next());
        ++filled_;
    }
    return filled_;
}

} // namespace isletrix
