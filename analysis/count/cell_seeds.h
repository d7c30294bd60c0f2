#pragma once

#include "analysis/count/white_bits.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace isletrix {

// Where the column-by-column scan (x from 1, then y from 1) can meet a new
// cell. The scan fills a region at its first scanned pixel, and that pixel's
// left and upper neighbours inside the scanned area are not white; marking
// every white pixel like that, then visiting the marks in scan order and
// filling those still white, finds the same regions in the same order without
// reading the picture column by column.
//
// The marks are made 64 columns at a time, when the walk reaches them, from
// the white bits as they are then: a pixel still white has the same white
// neighbours as at the start (they are in its own region, not yet filled), so
// it gets the same mark; pixels filled meanwhile get none, and would be passed
// over anyway. Only one strip of marks is kept, whatever the picture's shape.
class CellSeeds {
public:
    // `white` must outlive this object; the fills in between clear the bits
    // of the pixels they paint.
    explicit CellSeeds(const WhiteBits& white);

    // The next mark in scan order; false when none is left. `lone` marks a
    // pixel with no white neighbour at all: a whole region of one pixel.
    // Inline: a count of many one-pixel cells takes one mark per cell.
    bool next(int& x, int& y, bool& lone)
    {
        while (seeds_ == 0) {
            if (x_ >= width_)
                return false;
            // Every mark before this strip has been visited and its cell filled.
            const std::size_t word = std::size_t(x_) >> 6;
            if (word != stripWord_) {
                markStrip(word);
                stripWord_ = word;
            }
            const std::uint64_t* marks
                = &strip_[(std::size_t(x_ & 63) * std::size_t(blocks_) + std::size_t(block_)) * 2];
            seeds_ = marks[0];
            lone_ = marks[1];
            wordX_ = x_;
            wordBlock_ = block_;
            if (++block_ == blocks_) {
                block_ = 0;
                ++x_;
            }
        }
        const int bit = std::countr_zero(seeds_);
        seeds_ &= seeds_ - 1;
        x = wordX_;
        y = wordBlock_ * 64 + bit;
        lone = ((lone_ >> bit) & 1) != 0;
        return true;
    }

private:
    void markStrip(std::size_t word);

    const WhiteBits& white_;
    int width_ = 0; // 0 when nothing is scanned
    int blocks_ = 0; // blocks of 64 rows
    // For each column of the strip, for each block of rows: the marks, then
    // the lone marks, one bit per row.
    std::vector<std::uint64_t> strip_;
    std::size_t stripWord_ = ~std::size_t(0);
    // Where the walk stands: the next word to read, and the marks of the
    // current word not yet visited.
    int x_ = 1;
    int block_ = 0;
    std::uint64_t seeds_ = 0;
    std::uint64_t lone_ = 0;
    int wordX_ = 0;
    int wordBlock_ = 0;
};

} // namespace isletrix
