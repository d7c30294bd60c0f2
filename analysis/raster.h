#pragma once

#include "analysis/count/huge_pages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace isletrix {

// How the samples of a raster are laid out per pixel.
enum class SampleKind {
    Grey, // one sample per pixel
    Rgb,  // red, green, blue per pixel
};

// A picture as its file stores it: grey or RGB samples at their own depth
// (1 to 16 significant bits), so that a threshold can be chosen on every
// level a 12- or 16-bit micrograph holds. Row-major, top row first.
struct Raster {
    int width = 0;
    int height = 0;
    SampleKind kind = SampleKind::Grey;
    int bits = 8; // significant bits per sample: every sample is below 2^bits
    // In huge pages: a 16-bit RGB micrograph holds six bytes a pixel, and
    // every 4 KiB page touched first is a trip through the kernel.
    BigVector<std::uint16_t> samples;

    int channels() const { return kind == SampleKind::Grey ? 1 : 3; }
    std::uint32_t maxSample() const { return (std::uint32_t(1) << bits) - 1; }
    std::size_t area() const { return std::size_t(width) * std::size_t(height); }
    const std::uint16_t* row(int y) const { return samples.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels()); }
    std::uint16_t* row(int y) { return samples.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels()); }
};

// Throws std::invalid_argument unless the raster is whole: a size of at
// least 0 x 0, 1 to 16 bits, and exactly width x height x channels samples.
// (That every sample is below 2^bits is left to whoever made the raster.)
void checkRaster(const Raster& raster);

// A grey raster of this size and depth, its samples there to be written.
Raster greyRaster(int width, int height, int bits);

} // namespace isletrix
