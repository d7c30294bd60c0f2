#pragma once

// Whether a split worked out on part of a picture cuts some of its regions
// as the split of the whole picture does.

#include "analysis/split/split_proposals.h"
#include "analysis/tiles/tile_mask.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// How far around a region of cells the split reads the picture, at most,
// through the regions near it.
inline constexpr int SplitNeighbourhoodReach = 44;

// `analysis` is of the work picture of `region` (cells, frame and lines),
// with the pixels not known (`unknown`, one a pixel) black. True when every
// region meeting `needed` is cut as in the whole picture: it is whole (no
// pixel of it next to one not known), every pixel near it is known, and the
// regions near it are whole with every pixel around their necks known.
bool cutsAsTheWholePicture(const SplitAnalysis& analysis, const std::vector<std::uint8_t>& unknown,
                           const PixelRect& region, const PixelRect& needed, int pictureWidth, int pictureHeight);

} // namespace isletrix
