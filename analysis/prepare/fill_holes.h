#pragma once

#include "analysis/picture.h"

#include <cstdint>

namespace isletrix {

// Makes white every hole of at most `maxArea` pixels: a group of non-white
// pixels (8-connected, as a 4-connected white region encloses them) that
// does not reach the picture's edge.
void fillHoles(Picture& mask, std::int64_t maxArea);

} // namespace isletrix
