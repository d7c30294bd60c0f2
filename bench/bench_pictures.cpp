/*
 * Draws the bench's pictures from a pattern and a size alone: the random ones use fixed seeds, so
 * repeated runs time the same pixels. makePicture picks the generator; apart from the all-white
 * picture, each starts from a dark non-white ground and sets chosen pixels white.
 */
#include "bench_pictures.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace isletrix::bench {

namespace {

constexpr Color Border = 0x404040;

Picture noise(int width, int height, double whiteShare)
{
    Picture p(width, height, Border);
    std::mt19937_64 random(45);
    std::bernoulli_distribution white(whiteShare);
    for (int y = 0; y < height; ++y)
        for (Color* px = p.row(y); px != p.row(y) + width; ++px)
            if (white(random))
                *px = White;
    return p;
}

// A one-pixel corridor winding down the picture: white rows joined at
// alternate ends through gaps in the walls between them.
Picture snake(int width, int height)
{
    Picture p(width, height, Border);
    for (int y = 1; y < height - 1; ++y) {
        Color* row = p.row(y);
        if (y % 2 == 1) {
            std::fill(row + 1, row + width - 1, White);
        } else {
            // An even row is wall except for one gap, on alternating sides: row 2 opens at width -
            // 2, row 4 at column 1, row 6 at width - 2 again. The corridor must cross the full
            // width between gaps.
            row[(y / 2) % 2 == 1 ? width - 2 : 1] = White;
        }
    }
    return p;
}

// Box blur of one row or column with a running sum, clamped at the edges.
void blurLine(const float* in, float* out, int n, std::ptrdiff_t stride, int radius)
{
    // in and out must be different buffers, because the sum later subtracts input values from
    // positions already written.
    float sum = 0;
    const auto at = [&](int i) { return in[std::ptrdiff_t(std::clamp(i, 0, n - 1)) * stride]; };
    for (int i = -radius; i <= radius; ++i)
        sum += at(i);
    const float scale = 1.0f / float(2 * radius + 1);
    for (int i = 0; i < n; ++i) {
        out[std::ptrdiff_t(i) * stride] = sum * scale;
        // Slides the window one step: with radius 2 at i = 0 it adds element 3 and drops element
        // -2, which clamps to element 0.
        sum += at(i + radius + 1) - at(i - radius);
    }
}

// Random values blurred twice both ways, thresholded at the middle: round
// islands of many sizes, some touching.
Picture blobs(int width, int height)
{
    // The radius grows with the picture: 4 at 800 x 600 and 40 at 8000 x 6000, but never below 2.
    const int radius = std::max(2, std::min(width, height) / 150);
    std::vector<float> a(std::size_t(width) * std::size_t(height));
    std::vector<float> b(a.size());
    std::mt19937_64 random(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (float& v : a)
        v = value(random);
    // Rows go from a to b and columns from b back to a, so each pass ends with its result in a.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < height; ++y)
            blurLine(&a[std::size_t(y) * width], &b[std::size_t(y) * width], width, 1, radius);
        for (int x = 0; x < width; ++x)
            blurLine(&b[std::size_t(x)], &a[std::size_t(x)], height, width, radius);
    }
    Picture p(width, height, Border);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (a[std::size_t(y) * width + x] > 0.5f)
                p.row(y)[x] = White;
    return p;
}

} // namespace

std::string_view patternName(Pattern pattern)
{
    switch (pattern) {
    case Pattern::AllWhite: return "white";
    case Pattern::Checkerboard: return "checker";
    case Pattern::Noise45: return "noise45";
    case Pattern::Snake: return "snake";
    case Pattern::Blobs: return "blobs";
    }
    return "?";
}

Picture makePicture(Pattern pattern, int width, int height)
{
    switch (pattern) {
    case Pattern::AllWhite:
        return Picture(width, height, White);
    case Pattern::Checkerboard: {
        Picture p(width, height, Border);
        // White pixels touch only at their corners, so counted 4-way each is a cell of its own.
        for (int y = 0; y < height; ++y)
            for (int x = y % 2; x < width; x += 2)
                p.row(y)[x] = White;
        return p;
    }
    case Pattern::Noise45: return noise(width, height, 0.45);
    case Pattern::Snake: return snake(width, height);
    case Pattern::Blobs: return blobs(width, height);
    }
    return {};
}

} // namespace isletrix::bench
