#pragma once

#include "analysis/prepare/float_plane.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace isletrix {

// The rule's intensity of every pixel, turned over for dark cells, so that
// cells are bright either way. Under a stain, its amount from 0 to 65535.
FloatPlane brightCellsPlane(const Raster& raster, const ThresholdRule& rule);

// The depth of brightCellsPlane's values: the raster's, or a stain's 16 bits.
int preparedBits(const Raster& raster, const ThresholdRule& rule);

// The fraction of the brightest pixels held down to the level below them:
// a few saturated specks then weigh no more in the histogram than any
// bright cell.
inline constexpr double ClippedFraction = 0.02;

// The plane rounded to grey samples of `bits` bits, its brightest
// ClippedFraction of pixels clipped.
Raster clippedRaster(const FloatPlane& plane, int bits);

// A prepared value rounded to its sample, `top` the largest.
inline std::uint16_t preparedSample(float value, float top)
{
    return std::uint16_t(std::clamp(value + 0.5f, 0.0f, top));
}

// The sample the brightest are clipped to, of the histogram of the rounded
// samples of `area` pixels.
std::uint16_t clippedCap(const std::vector<std::uint64_t>& histogram, std::uint64_t area);

} // namespace isletrix
