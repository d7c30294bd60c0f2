#pragma once

// A region of a picture counted in tiles made into what its count reads: the
// work picture (thresholded or as it stands, framed, lines merged) and, of a
// tile, its cell pixels with the ring around them.

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"
#include "analysis/tiles/tile_cells.h"

#include <cstdint>
#include <optional>

namespace isletrix {

class RecipeTiles;
struct TiledSplit;

// How the count reads cells out of the picture's samples.
struct CellReading {
    std::optional<ThresholdRule> threshold; // none: pure white is a cell
    std::uint32_t level = 0;                // the threshold's level
    const RecipeTiles* recipe = nullptr;    // under a recipe, its cells instead
    const TiledSplit* split = nullptr;      // under a recipe, split so
};

// A rectangle of the picture.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The work picture of `region` of a pictureWidth x pictureHeight picture,
// `samples` its samples and `lines` (or null) the lines picture's samples over
// it. Returns whether the region's pixels, as read and before the frame and
// lines, are all pure black or white.
bool regionWorkPicture(const Raster& samples, const Raster* lines, const PixelRect& region, int pictureWidth,
                       int pictureHeight, const CellReading& reading, Picture& out);

// The frame, where the picture's edge runs through `region`, and the black
// pixels of `lines` (its samples over the region, or null) drawn into the
// picture of the region.
void frameAndMergeLines(const Raster* lines, const PixelRect& region, int pictureWidth, int pictureHeight,
                        Picture& out);

// The mask of `tile`, given the work picture of `region` (the tile with as
// much of its ring as lies in the picture) and, for intensities, the
// region's samples.
void tileMask(const Picture& work, const PixelRect& region, const PixelRect& tile, const Raster* intensitySamples,
              Intensity intensity, TileMask& out);

// The mask of `tile` straight from the samples of `region`, for a count of
// pure white cells without lines: the pixels whose every sample is the
// largest, as the work picture's white ones, without making that picture.
void plainTileMask(const Raster& samples, const PixelRect& region, const PixelRect& tile, int pictureWidth,
                   int pictureHeight, TileMask& out);

} // namespace isletrix
