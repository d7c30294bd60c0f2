#pragma once

#include "analysis/count/huge_pages.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace isletrix {

// Ranks of the set pixels of a bitmap in scan order (column by column, top
// to bottom within a column): the rank of a pixel is the number of set
// pixels before it. Kept per column of each block of 64 rows, block by
// block, as a painting that goes down the rows reads them.
class ScanRanks {
public:
    struct Word {
        std::uint64_t bits = 0;   // bit i for row 64 * block + i
        std::uint64_t before = 0; // set pixels before them in scan order
    };

    // Allocates the tables for a width x height bitmap: call before fill().
    void allocate(int width, int height);

    // Takes the bitmap: rows of `wordsPerRow` words, bit x of word x / 64.
    // Allocates nothing (see allocate()).
    void fill(const std::uint64_t* rows, std::size_t wordsPerRow);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint64_t total() const { return total_; }

    // The words of the block holding row y, one per column.
    const Word* blockOf(int y) const { return words_.data() + std::size_t(y >> 6) * std::size_t(width_); }
    const Word* block(int b) const { return words_.data() + std::size_t(b) * std::size_t(width_); }
    int blocks() const { return (height_ + 63) / 64; }

    // The rank of pixel (x, y), given blockOf(y).
    static std::uint32_t rankAt(const Word* block, int x, int y)
    {
        const std::uint64_t earlier = block[x].bits & ~(~std::uint64_t(0) << (y & 63));
        return std::uint32_t(block[x].before) + std::uint32_t(std::popcount(earlier));
    }
    std::uint32_t rankAt(int x, int y) const { return rankAt(blockOf(y), x, y); }

private:
    int width_ = 0;
    int height_ = 0;
    std::uint64_t total_ = 0;
    BigVector<Word> words_;
    BigVector<std::uint64_t> columnTotals_;
};

} // namespace isletrix
