#pragma once

// The micrograph recipe applied tile by tile: each tile is prepared with a
// margin of the picture around it, as wide as the preparing steps read, and
// its objects refined and holes filled from a margin in which they lie
// whole. The cells of every tile are those of the whole picture's recipe,
// pixel for pixel.

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/tiles/tile_mask.h"

#include <cstdint>
#include <vector>

namespace isletrix {

class RecipeTiles {
public:
    // The rule's recipe must give the diameter (an estimate is the whole
    // picture's). `bits` is the picture's depth. Throws
    // std::invalid_argument for a recipe without a diameter.
    RecipeTiles(const ThresholdRule& rule, int bits);

    const CellSizes& sizes() const { return sizes_; }
    // The depth of the prepared samples, whose levels a histogram counts.
    int preparedBits() const { return bits_; }
    // How far around a tile its prepared samples read the picture.
    int preparingReach() const { return preparingReach_; }
    // The margin around a tile its cells are first looked for in: the
    // preparing reach, and room for the objects and holes around it.
    int cellReach() const;

    // Adds the prepared samples of `tile`, rounded and not yet clipped, to
    // `histogram`. `samples` holds `region`, which holds the tile and as
    // much of preparingReach() around it as lies in the picture.
    void addPreparedHistogram(const Raster& samples, const PixelRect& region, const PixelRect& tile,
                              int pictureWidth, int pictureHeight, std::vector<std::uint64_t>& histogram) const;

    // The clip and the level, from every tile's histogram summed.
    void chooseLevel(const std::vector<std::uint64_t>& histogram);
    std::uint32_t level() const { return level_; }

    // The recipe's cell mask over `region` (white cells, black elsewhere),
    // exact within `needed`; false when an object or a hole there may reach
    // beyond what the region shows, and a wider one is needed.
    bool cellMask(const Raster& samples, const PixelRect& region, const PixelRect& needed, int pictureWidth,
                  int pictureHeight, Picture& out) const;

private:
    ThresholdRule rule_;     // as given
    ThresholdRule prepared_; // as it applies to the prepared samples
    CellSizes sizes_;
    int bits_ = 8;
    int preparingReach_ = 0;
    std::uint16_t cap_ = 0;
    std::uint32_t level_ = 0;
};

} // namespace isletrix
