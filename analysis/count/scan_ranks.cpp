/*
 * Turns a bitmap stored row by row into words of 64 rows per column, each carrying the number of
 * set pixels ahead of it in scan order. fill() counts on tables freshly zeroed by allocate(): it
 * adds to the column totals and leaves the words of blank tiles unwritten.
 */
#include "analysis/count/scan_ranks.h"

#include "analysis/count/bit_transpose.h"
#include "analysis/count/counts_bits.h"

#include <algorithm>
#include <utility>

namespace isletrix {

void ScanRanks::allocate(int width, int height)
{
    width_ = width;
    height_ = height;
    words_.assign(std::size_t(width) * std::size_t(blocks()), Word{});
    columnTotals_.assign(std::size_t(width), 0);
}

ISLETRIX_COUNTS_BITS void ScanRanks::fill(const std::uint64_t* rows, std::size_t wordsPerRow)
{
    const int width = width_;
    const int blocks = this->blocks();
    // 64 x 64 tiles turned so that a column's pixels share a word.
    std::uint64_t tile[64];
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t w = 0; w < wordsPerRow; ++w) {
            std::uint64_t any = 0;
            for (int i = 0; i < 64; ++i) {
                const int y = b * 64 + i;
                // Rows past the last read as zero: with a height of 70, block 1 keeps bits 6 to 63
                // clear.
                any |= tile[i] = y < height_ ? rows[std::size_t(y) * wordsPerRow + w] : 0;
            }
            if (any == 0)
                continue;
            transpose64(tile);
            const int columns = std::min(64, width - int(w) * 64);
            Word* out = &words_[std::size_t(b) * std::size_t(width) + w * 64];
            for (int j = 0; j < columns; ++j)
                out[j].bits = tile[j];
        }
    }
    // Counts before each word in scan order: the columns' totals first, so
    // that every pass reads the words in memory order.
    std::uint64_t* before = columnTotals_.data();
    for (int b = 0; b < blocks; ++b) {
        const Word* in = block(b);
        for (int x = 0; x < width; ++x)
            before[x] += std::uint64_t(std::popcount(in[x].bits));
    }
    std::uint64_t total = 0;
    // Swaps each column's total for the sum of those to its left: totals 3, 0, 2 become 0, 3, 3,
    // and total ends at 5.
    for (int x = 0; x < width; ++x)
        total += std::exchange(before[x], total);
    for (int b = 0; b < blocks; ++b) {
        Word* in = &words_[std::size_t(b) * std::size_t(width)];
        for (int x = 0; x < width; ++x) {
            in[x].before = before[x];
            // Moves the count on to the same column's word in the next block.
            before[x] += std::uint64_t(std::popcount(in[x].bits));
        }
    }
    total_ = total;
}

} // namespace isletrix
