#include "white_bits.h"

#include "row_scan.h"

#include <algorithm>
#include <thread>

namespace isletrix {

namespace {

// From this many pixels on, the picture is read by two threads.
constexpr std::size_t ParallelArea = std::size_t(1) << 22;

} // namespace

WhiteBits::WhiteBits(const Picture& picture)
    : width_(picture.width())
    , height_(picture.height())
    , words_(std::size_t(width_ + 63) / 64)
    , bits_(words_ * std::size_t(height_))
{
    // A big picture is read by two threads, a half each: one alone does not
    // take all the memory bandwidth there is.
    if (picture.area() < ParallelArea) {
        readRows(picture, 0, height_);
        return;
    }
    std::thread lower([&] { readRows(picture, height_ / 2, height_); });
    readRows(picture, 0, height_ / 2);
    lower.join();
}

void WhiteBits::readRows(const Picture& picture, int top, int bottom)
{
    for (int y = top; y < bottom; ++y) {
        const Color* pixels = picture.row(y);
        std::uint64_t* bits = row(y);
        for (std::size_t w = 0; w < words_; ++w) {
            const int x = int(w) * 64;
            bits[w] = rowscan::whiteMask(pixels + x, std::min(64, width_ - x));
        }
    }
}

bool WhiteBits::any() const
{
    return std::any_of(bits_.begin(), bits_.end(), [](std::uint64_t w) { return w != 0; });
}

} // namespace isletrix
