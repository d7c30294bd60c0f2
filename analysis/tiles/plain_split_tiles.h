#pragma once

// The split without a recipe, tile by tile: each tile's regions cut as the
// whole picture's split cuts them, from a margin in which they and the
// regions near them lie whole.

#include "analysis/picture.h"
#include "analysis/split/count_split.h"
#include "analysis/tiles/tile_mask.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace isletrix {

// How far around a tile the split first looks.
int plainSplitReach();

// The split's cuts drawn into `work`, the work picture of `region` (cells,
// frame and lines); `choice` gives the smallest cell. False, `work` then
// left as it was, where a region meeting `needed`, or one near it, may
// reach beyond the region.
bool splitRegionWork(Picture& work, const PixelRect& region, const PixelRect& needed, int pictureWidth,
                     int pictureHeight, const SplitChoice& choice);

// Of each region of `work` (over `region`) whose first pixel lies in
// `tile`, its largest squared distance to the border and its pixels, added
// to `peaks` (see defaultSmallestCellOf). False, nothing added, where one of
// them may reach beyond the region.
bool addRegionPeaks(const Picture& work, const PixelRect& region, const PixelRect& tile, int pictureWidth,
                    int pictureHeight, std::vector<std::pair<std::uint32_t, std::size_t>>& peaks);

} // namespace isletrix
