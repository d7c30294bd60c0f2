#pragma once

#include "analysis/prepare/float_plane.h"

namespace isletrix {

// The slowly varying background under objects up to `radius` pixels across
// each way: a grey opening (the brightest level a disc of that radius can
// reach from below) worked out on a copy shrunk by block minimum so that the
// disc is about ten pixels, then enlarged back bilinearly. A plane that is
// part of a picture (at `origin`) gets the whole picture's background,
// exactly, at every pixel at least backgroundReach from an edge of the part
// that is not the picture's.
FloatPlane estimateBackground(const FloatPlane& plane, double radius, PlaneOrigin origin = {});

// plane minus its background, never below 0.
void subtractBackground(FloatPlane& plane, double radius, PlaneOrigin origin = {});

// How far from a pixel the background there reads the plane.
int backgroundReach(double radius);

} // namespace isletrix
