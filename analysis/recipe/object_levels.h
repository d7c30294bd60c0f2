#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// A second pass over the objects one level found: each object is thresholded
// again in its box, widened by `margin` pixels, at Otsu's level of the
// samples there (object and the background around it). One level for the
// whole picture sits between its dim and its bright cells: it gives a
// bright cell its glow as a halo, and a glow that spans several cells one
// object. Against its own surroundings a bright object loses its halo and
// a glow parts into the cells inside it, while a dim one keeps its pixels.
// A box that level parts no better than `leastParting` (the variance between
// its two sides over the box's whole variance) holds no object standing out
// of its surroundings: noise or the remains of uneven light, which go.
// Only ever turns object pixels black. `mask` holds white objects on black
// and is the size of `samples` (grey).
void refineObjectLevels(Picture& mask, const Raster& samples, double margin, double leastParting);

// Which edges of a mask are its picture's; the others cut a larger picture,
// and what lies beyond them is not known.
struct MaskEdges {
    bool left = true;
    bool top = true;
    bool right = true;
    bool bottom = true;
};

// The same on part of a picture: an object whose box and margin reach a
// cut edge may go on beyond it, or read samples there, and is left as it is;
// its pixels, and the white ones on a cut edge, are marked in `uncertain`
// (one a pixel, 1 for uncertain). Every other object is refined exactly as
// it would be in the whole picture.
void refineObjectLevels(Picture& mask, const Raster& samples, double margin, double leastParting,
                        const MaskEdges& edges, std::vector<std::uint8_t>& uncertain);

// An even spread of values parts at 0.75; a box with an object parts better.
inline constexpr double EvenSpreadParting = 0.75;

} // namespace isletrix
