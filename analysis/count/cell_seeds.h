#pragma once

#include "analysis/count/white_bits.h"

#include <bit>
#include <cstdint>
#include <memory>

namespace isletrix {

// Where the column-by-column scan (x from 1, then y from 1) can meet a new
// cell. The scan fills a region at its first scanned pixel, and that pixel's
// left and upper neighbours inside the scanned area are not white; marking
// every white pixel like that, then visiting the marks in scan order and
// filling those still white, finds the same regions in the same order without
// reading the picture column by column.
class CellSeeds {
public:
    // Marks the picture as its white bits are now; later fills do not
    // change the marks.
    explicit CellSeeds(const WhiteBits& white);

    // Calls visit(x, y, lone) for every mark in scan order. `lone` marks a
    // pixel with no white neighbour at all: a whole region of one pixel,
    // still white when its turn comes.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (int x = 1; x < width_; ++x) {
            const std::uint64_t* column = &bits_[std::size_t(x) * std::size_t(blocks_) * 2];
            for (int block = 0; block < blocks_; ++block) {
                std::uint64_t seeds = column[2 * block];
                const std::uint64_t lone = column[2 * block + 1];
                while (seeds != 0) {
                    const int bit = std::countr_zero(seeds);
                    visit(x, block * 64 + bit, ((lone >> bit) & 1) != 0);
                    seeds &= seeds - 1;
                }
            }
        }
    }

    // Where a walk through the marks stands, for a walk done a few marks at
    // a time.
    struct Cursor {
        int x = 1;
        int block = 0;
        std::uint64_t seeds = 0; // marks of the current word not yet visited
        std::uint64_t lone = 0;
        int wordX = 0;
        int wordBlock = 0;
    };

    // The next mark in scan order after the cursor; false when none is left.
    bool next(Cursor& at, int& x, int& y, bool& lone) const
    {
        while (at.seeds == 0) {
            if (at.x >= width_)
                return false;
            const std::uint64_t* word = &bits_[(std::size_t(at.x) * std::size_t(blocks_) + std::size_t(at.block)) * 2];
            at.seeds = word[0];
            at.lone = word[1];
            at.wordX = at.x;
            at.wordBlock = at.block;
            if (++at.block == blocks_) {
                at.block = 0;
                ++at.x;
            }
        }
        const int bit = std::countr_zero(at.seeds);
        at.seeds &= at.seeds - 1;
        x = at.wordX;
        y = at.wordBlock * 64 + bit;
        lone = ((at.lone >> bit) & 1) != 0;
        return true;
    }

private:
    int width_ = 0;
    int blocks_ = 0; // blocks of 64 rows
    // For each column, for each block of rows: the marks, then the lone
    // marks, one bit per row.
    std::unique_ptr<std::uint64_t[]> bits_;
};

} // namespace isletrix
