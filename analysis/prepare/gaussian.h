#pragma once

#include "analysis/prepare/float_plane.h"

namespace isletrix {

// Gaussian smoothing of standard deviation `sigma` pixels, separable, the
// kernel cut at 3 sigma and the edges extended by their own values.
// sigma <= 0 leaves the plane as it is.
void gaussianBlur(FloatPlane& plane, double sigma);

} // namespace isletrix
