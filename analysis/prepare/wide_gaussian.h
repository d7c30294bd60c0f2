#pragma once

#include "analysis/prepare/float_plane.h"

namespace isletrix {

// Nearly a Gaussian of a wide standard deviation `sigma`, at a cost that
// does not grow with it: the plane averaged over blocks of a few pixels, the
// small plane blurred by the exact Gaussian that makes up the rest of sigma,
// and enlarged back by bilinear interpolation between the blocks' centres.
// What is that wide holds no detail a block could lose. Sigmas of fewer than
// 2 * BlockSigma pixels are blurred exactly (gaussianBlur).
// A plane that is part of a picture (at `origin`) is blurred as the whole
// picture would be at every pixel at least wideGaussianReach inside the
// part's cut edges.
void wideGaussian(FloatPlane& plane, double sigma, PlaneOrigin origin = {});

// How far from a pixel its blurred value reads the plane.
int wideGaussianReach(double sigma);

// The blocks are about this many times smaller than sigma.
inline constexpr double BlockSigma = 2.5;

} // namespace isletrix
