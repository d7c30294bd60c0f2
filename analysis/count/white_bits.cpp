/*
 * Packs a picture's CellColor pixels into one bit each, a word of up to 64 at a time.
 */
#include "analysis/count/white_bits.h"

#include "analysis/count/row_halves.h"
#include "analysis/count/row_scan.h"

#include <algorithm>

namespace isletrix {


WhiteBits::WhiteBits(const Picture& picture)
    : width_(picture.width())
    , height_(picture.height())
    , words_(std::size_t(width_ + 63) / 64)
    , bits_(words_ * std::size_t(height_))
{
    // Rows start on words of their own, so the two halves never write the same word.
    forRowHalves(picture.area(), height_, height_ / 2,
                 [&](int top, int bottom) { readRows(picture, top, bottom); });
}

void WhiteBits::readRows(const Picture& picture, int top, int bottom)
{
    for (int y = top; y < bottom; ++y) {
        const Color* pixels = picture.row(y);
        std::uint64_t* bits = row(y);
        for (std::size_t w = 0; w < words_; ++w) {
            const int x = int(w) * 64;
            // At width 70 the second word reads 6 pixels and leaves its other bits clear.
            bits[w] = rowscan::whiteMask(pixels + x, std::min(64, width_ - x));
        }
    }
}

bool WhiteBits::any() const
{
    return std::any_of(bits_.begin(), bits_.end(), [](std::uint64_t w) { return w != 0; });
}

} // namespace isletrix
