#pragma once

// The micrograph recipe applied tile by tile: each tile is prepared with a
// margin of the picture around it, as wide as the preparing steps read, and
// its objects refined and holes filled from a margin in which they lie
// whole. The cells of every tile are those of the whole picture's recipe,
// pixel for pixel.

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/count_split.h"
#include "analysis/tiles/tile_mask.h"

#include <optional>

#include <cstdint>
#include <vector>

namespace isletrix {

// What the split in tiles takes from the whole picture.
struct TiledSplit {
    SplitChoice choice;
    std::optional<double> background;   // with automatic seeds (splitWeighsBackground)
    std::optional<double> cellArea;     // likewise, the typical cell's
    std::optional<SeedRange> seedRange; // where seeds may be the brightness
};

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

    // The split in tiles.
    // Whether its seeds may be the brightness, and how far around a tile it
    // first looks: the cells' reach, the brightness's and the regions'.
    static bool splitSeedsOnBrightness(const SplitChoice& choice);
    int splitReach(const SplitChoice& choice) const;
    // The range of the seeds' difference of Gaussians over `tile`, added to
    // `range`; the region holds the tile and brightnessReach around it.
    void addSeedRange(const Raster& samples, const PixelRect& region, const PixelRect& tile, int pictureWidth,
                      int pictureHeight, SeedRange& range) const;
    // The brightness of the pixels of `tile` that are no cell's in the work
    // picture `work` (over `region`, framed, lines drawn), added to `sum`,
    // and their number to `count`.
    void addBackground(const Raster& samples, const Picture& work, const PixelRect& region, const PixelRect& tile,
                       std::uint64_t& sum, std::uint64_t& count) const;
    // The work picture over `region` (cells, frame, `lines` drawn, the
    // split's cuts), exact within `needed`; false where a region of cells
    // there, or one near it, may reach beyond what the region shows.
    // Where `singlesIn` is given, the areas of the single cells whose first
    // pixel lies there (see SeedChoiceContext) are added to `singleAreas`.
    bool splitWork(const Raster& samples, const Raster* lines, const PixelRect& region, const PixelRect& needed,
                   int pictureWidth, int pictureHeight, const TiledSplit& split, Picture& out,
                   const PixelRect* singlesIn = nullptr, std::vector<std::size_t>* singleAreas = nullptr) const;

private:
    struct Window;
    bool window(const Raster& samples, const PixelRect& region, const PixelRect& needed, int pictureWidth,
                int pictureHeight, Window& made) const;

    ThresholdRule rule_;     // as given
    ThresholdRule prepared_; // as it applies to the prepared samples
    CellSizes sizes_;
    int bits_ = 8;
    int preparingReach_ = 0;
    std::uint16_t cap_ = 0;
    std::uint32_t level_ = 0;
};

} // namespace isletrix
