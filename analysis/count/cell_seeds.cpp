/*
 * Marks, 64 columns at a time, the white pixels where a column-by-column scan can start a region.
 * The constructor only sizes one strip buffer; next() has markStrip refill it on entering each
 * word of columns, so the previous strip's marks must be used up by then.
 */
#include "analysis/count/cell_seeds.h"

#include "analysis/count/bit_transpose.h"

#include <bit>

namespace isletrix {

CellSeeds::CellSeeds(const WhiteBits& white)
    : white_(white)
    , width_(white.width())
    , blocks_((white.height() + 63) / 64)
{
    // With width_ at 0, next() returns false at once, since its walk starts at column 1, and the
    // empty strip_ is never read.
    if (width_ < 2 || white.height() < 2) {
        width_ = 0;
        return;
    }
    strip_.resize(std::size_t(64) * std::size_t(blocks_) * 2);
}

// The marks of the 64 columns of one word of each row, turned 64 x 64 rows at
// a time so that a column's marks lie in one word.
void CellSeeds::markStrip(std::size_t word)
{
    const int height = white_.height();
    const std::size_t words = white_.wordsPerRow();
    const std::size_t w = word;
    // Column 0 and row 0 are outside the scan: a white pixel there never
    // stands before a scanned one.
    const std::uint64_t scanned = w == 0 ? ~std::uint64_t(1) : ~std::uint64_t(0);
    std::uint64_t seedTile[64];
    std::uint64_t loneTile[64];
    for (int block = 0; block < blocks_; ++block) {
        std::uint64_t any = 0;
        for (int i = 0; i < 64; ++i) {
            const int y = block * 64 + i;
            std::uint64_t seed = 0;
            std::uint64_t lone = 0;
            // Row 0 and the padding rows of the last block get zero marks: at height 70, block 1
            // keeps rows 64 to 69.
            if (y > 0 && y < height) {
                const std::uint64_t* here = white_.row(y);
                const std::uint64_t prev = w > 0 ? here[w - 1] : 0;
                const std::uint64_t next = w + 1 < words ? here[w + 1] : 0;
                const std::uint64_t above = white_.row(y - 1)[w];
                const std::uint64_t below = y + 1 < height ? white_.row(y + 1)[w] : 0;
                const std::uint64_t leftWhite = (here[w] << 1) | (prev >> 63);
                const std::uint64_t rightWhite = (here[w] >> 1) | (next << 63);
                const std::uint64_t whiteScanned = here[w] & scanned;
                const std::uint64_t leftScanned = (whiteScanned << 1) | (prev >> 63);
                const std::uint64_t upperScanned = y > 1 ? above & scanned : 0;
                seed = whiteScanned & ~leftScanned & ~upperScanned;
                // Unlike seed, this counts neighbours in row 0 and column 0: with (0,5) and (1,5)
                // white, (1,5) can be a seed but not lone.
                lone = seed & ~leftWhite & ~rightWhite & ~above & ~below;
            }
            seedTile[i] = seed;
            loneTile[i] = lone;
            any |= seed;
        }
        if (any != 0) {
            transpose64(seedTile);
            transpose64(loneTile);
        }
        // Written even when all zero, because the strip still holds the previous word's marks.
        for (std::size_t j = 0; j < 64; ++j) {
            std::uint64_t* out = &strip_[(j * std::size_t(blocks_) + std::size_t(block)) * 2];
            out[0] = seedTile[j];
            out[1] = loneTile[j];
        }
    }
}

} // namespace isletrix
