#pragma once

#include "analysis/picture.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// A proposed cut through a white region where two round cells touch: the
// pixels that, once black, leave no 4-connected path between the two
// (within the two).
struct SplitProposal {
    std::vector<Point> pixels; // in row-major order
};

// Proposals for the picture as it would be counted (framed, lines merged):
// the Euclidean distance of every cell pixel to the nearest other pixel, a
// seed at each maximum standing at least a quarter of `smallestCell` (a
// diameter in pixels) above the saddle that joins it to a higher one, a
// watershed from the seeds inside each region, and a cut one pixel wide
// where two basins meet. In the order of their first pixels.
std::vector<SplitProposal> proposeSplits(const Picture& work, double smallestCell);

// A smallest cell that suits the picture: 0.6 of the median over its
// regions of the radius of the largest disc inside each (a cell under a
// third as wide as a typical region is taken for a bump of a larger one), at
// least 2.
double defaultSmallestCell(const Picture& work);

} // namespace isletrix
