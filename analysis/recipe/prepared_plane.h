#pragma once

#include "analysis/prepare/float_plane.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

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

} // namespace isletrix
