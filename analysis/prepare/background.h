#pragma once

#include "analysis/prepare/float_plane.h"

namespace isletrix {

// The slowly varying background under objects up to `radius` pixels across
// each way: a grey opening (the brightest level a disc of that radius can
// reach from below) worked out on a copy shrunk by block minimum so that the
// disc is about ten pixels, then enlarged back bilinearly.
FloatPlane estimateBackground(const FloatPlane& plane, double radius);

// plane minus its background, never below 0.
void subtractBackground(FloatPlane& plane, double radius);

} // namespace isletrix
