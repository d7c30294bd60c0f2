#pragma once

#include "analysis/picture.h"
#include "analysis/recipe/object_levels.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// Makes white every hole of at most `maxArea` pixels: a group of non-white
// pixels (8-connected, as a 4-connected white region encloses them) that
// does not reach the picture's edge.
void fillHoles(Picture& mask, std::int64_t maxArea);

// The same on part of a picture whose edges are the picture's where
// `edges` says so (see refineObjectLevels), with pixels whose colour is not
// known marked in `uncertain` (one a pixel). A group is filled or left only
// where what is known decides it: it reaches the picture's edge or holds more
// than `maxArea` pixels (not a hole, whatever lies beyond), or it is closed
// by known pixels (a hole by its area). The pixels of a group not decided
// are marked uncertain too.
void fillHoles(Picture& mask, std::int64_t maxArea, const MaskEdges& edges, std::vector<std::uint8_t>& uncertain);

} // namespace isletrix
