#include "analysis/count/cell_seeds.h"

#include "analysis/count/bit_transpose.h"

#include <algorithm>
#include <vector>

namespace isletrix {

CellSeeds::CellSeeds(const WhiteBits& white)
    : width_(white.width())
    , blocks_((white.height() + 63) / 64)
{
    const int height = white.height();
    if (width_ < 2 || height < 2) {
        width_ = 0; // nothing is scanned
        return;
    }
    const std::size_t words = white.wordsPerRow();
    bits_.reset(new std::uint64_t[std::size_t(width_) * std::size_t(blocks_) * 2]);

    // White bits of the rows above, at and below the current one.
    const std::vector<std::uint64_t> none(words, 0);
    const std::uint64_t* above = none.data();
    const std::uint64_t* here = white.row(0);
    // Marks of 64 rows, row-major, before they are turned column-major.
    std::vector<std::uint64_t> seedRows(64 * words), loneRows(64 * words);

    for (int block = 0; block < blocks_; ++block) {
        std::fill(seedRows.begin(), seedRows.end(), 0);
        std::fill(loneRows.begin(), loneRows.end(), 0);
        for (int i = 0; i < 64; ++i) {
            const int y = block * 64 + i;
            if (y >= height)
                break;
            const std::uint64_t* below = y + 1 < height ? white.row(y + 1) : none.data();
            if (y > 0) {
                for (std::size_t w = 0; w < words; ++w) {
                    const std::uint64_t prev = w > 0 ? here[w - 1] : 0;
                    const std::uint64_t next = w + 1 < words ? here[w + 1] : 0;
                    const std::uint64_t leftWhite = (here[w] << 1) | (prev >> 63);
                    const std::uint64_t rightWhite = (here[w] >> 1) | (next << 63);
                    // Column 0 and row 0 are outside the scan: a white pixel
                    // there never stands before a scanned one.
                    const std::uint64_t scanned = w == 0 ? ~std::uint64_t(1) : ~std::uint64_t(0);
                    const std::uint64_t whiteScanned = here[w] & scanned;
                    const std::uint64_t leftScanned = (whiteScanned << 1) | (prev >> 63);
                    const std::uint64_t upperScanned = y > 1 ? above[w] & scanned : 0;
                    const std::uint64_t seed = whiteScanned & ~leftScanned & ~upperScanned;
                    seedRows[std::size_t(i) * words + w] = seed;
                    loneRows[std::size_t(i) * words + w]
                        = seed & ~leftWhite & ~rightWhite & ~above[w] & ~below[w];
                }
            }
            above = here;
            here = below;
        }
        // Turn each 64 x 64 tile so that a column's marks lie in one word.
        std::uint64_t tile[64];
        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<std::uint64_t>& rows = kind == 0 ? seedRows : loneRows;
            for (std::size_t w = 0; w < words; ++w) {
                std::uint64_t any = 0;
                for (int i = 0; i < 64; ++i)
                    any |= tile[i] = rows[std::size_t(i) * words + w];
                if (any != 0)
                    transpose64(tile);
                const int columns = std::min(64, width_ - int(w) * 64);
                for (int j = 0; j < columns; ++j) {
                    const std::size_t x = w * 64 + std::size_t(j);
                    bits_[(x * std::size_t(blocks_) + std::size_t(block)) * 2 + std::size_t(kind)] = tile[j];
                }
            }
        }
    }
}

} // namespace isletrix
