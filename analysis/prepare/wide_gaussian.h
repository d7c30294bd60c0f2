#pragma once

#include "analysis/prepare/float_plane.h"

namespace isletrix {

// Nearly a Gaussian of a wide standard deviation `sigma`, at a cost that
// does not grow with it: the plane averaged over blocks of a few pixels, the
// small plane blurred by the exact Gaussian that makes up the rest of sigma,
// and enlarged back by bilinear interpolation between the blocks' centres.
// What is that wide holds no detail a block could lose. Sigmas of fewer than
// 2 * BlockSigma pixels are blurred exactly (gaussianBlur).
void wideGaussian(FloatPlane& plane, double sigma);

// The blocks are about this many times smaller than sigma.
inline constexpr double BlockSigma = 2.5;

} // namespace isletrix
