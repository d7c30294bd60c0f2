#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// One intensity per pixel of the picture a count was made from, at the
// picture's own depth: what a cell's mean, minimum and maximum are taken of.
struct IntensityPlane {
    int width = 0;
    int height = 0;
    int bits = 8;
    std::vector<std::uint16_t> values; // row-major

    std::uint16_t at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const std::uint16_t* row(int y) const { return values.data() + std::size_t(y) * std::size_t(width); }
};

// The raster's intensity as the threshold reads it.
IntensityPlane intensityPlane(const Raster& raster, Intensity intensity);

// The picture's luma, 8 bits.
IntensityPlane intensityPlane(const Picture& picture);

// Whether every pixel is pure black or pure white: such a picture has no
// intensities worth measuring.
bool isBlackAndWhite(const Picture& picture);

} // namespace isletrix
