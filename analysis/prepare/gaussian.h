#pragma once

#include "analysis/prepare/float_plane.h"

namespace isletrix {

// Gaussian smoothing of standard deviation `sigma` pixels, separable, the
// kernel cut at 3 sigma and the edges extended by their own values; its
// cost does not grow with sigma past the picture's size. sigma <= 0 leaves
// the plane as it is.
void gaussianBlur(FloatPlane& plane, double sigma);

// How far from a pixel its smoothed value reads the plane.
int gaussianReach(double sigma);

} // namespace isletrix
