#pragma once

// A picture counted tile by tile: the count, the table of cells and the
// painted picture equal the whole picture's count byte for byte, at any tile
// size, while only the tiles at work (and a band of rows, for files read as
// a stream) are in memory.

#include "analysis/files/region_reader.h"
#include "analysis/measure/cell_table.h"
#include "analysis/split/count_split.h"
#include "analysis/threshold/threshold.h"
#include "analysis/tiles/seam_join.h"
#include "analysis/tiles/tile_grid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace isletrix {

// How far a count in tiles has come: `stage` is "reading levels", "counting"
// or "painting", `done` of `total` tiles.
struct TileProgress {
    const char* stage = "";
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

inline constexpr int DefaultTileSide = 2048;

struct TiledCountRequest {
    // Each pass and each thread reads through a reader of its own.
    std::function<std::unique_ptr<RegionReader>()> openPicture;
    std::function<std::unique_ptr<RegionReader>()> openLines; // empty: no lines
    std::optional<ThresholdRule> threshold;                   // none: pure white is a cell
    int tile = DefaultTileSide;
    int threads = 0;      // 0: one a core
    bool table = false;   // the table of cells, with intensities where the picture has them
    CellFilter filter;
    std::string save;     // a tiled BigTIFF of the painted picture; empty: none
    std::uint64_t seed = 0;
    // Under a recipe with its diameter: the split's cuts drawn before the
    // count, as a whole count draws them.
    std::optional<SplitChoice> split;
    std::function<void(const TileProgress&)> progress;
    // Given, a pass after the count hands over every tile's cell numbers
    // (the table's `cell`; 0 for no cell), `tile.width` to a row, row by row.
    // Called from several threads at once, each on a tile of its own.
    std::function<void(const PixelRect& tile, const std::uint32_t* cells)> cellNumbers;
};

// What counting a run of tile rows leaves for the join: the cells closed
// within a tile and the parts along the seams, no pixels.
struct TileRowsCount {
    TileGrid grid; // of the whole picture
    int firstRow = 0;
    int rows = 0;
    std::int64_t closedCount = 0;
    std::vector<CellPart> closed;             // measured: the closed cells
    std::vector<std::uint64_t> closedFirsts;  // painted unmeasured: their scan keys
    bool blackAndWhite = true;                // every pixel read pure black or white
    std::vector<TileSeams> tiles;             // row by row
};

struct TiledCount {
    int width = 0;
    int height = 0;
    std::int64_t cells = 0;   // those the filter keeps
    std::int64_t leftOut = 0;
    std::optional<std::uint32_t> level; // a plain threshold's level
    std::optional<CellTable> table;     // with the filter active or a table asked for
};

// Throws FileError for files that cannot be read (naming the file and the
// tile), SaveError for a save that failed.
TiledCount countInTiles(const TiledCountRequest& request);

// The same in steps that may run apart (on the workers of a cluster): the
// grid; each run of tile rows' histogram, summed, gives the level; each run
// of tile rows is counted; the runs' counts are joined. Only the joining
// holds every run's count; no step but the counting reads pixels.
TileGrid tileGridOf(const TiledCountRequest& request);
std::vector<std::uint64_t> histogramOfTileRows(const TiledCountRequest& request, const TileGrid& grid, int firstRow,
                                               int rows);
// How many levels a threshold reads in the picture: its samples', or under
// a stain its amount's 16 bits.
std::uint32_t thresholdLevels(const TiledCountRequest& request, int pictureBits);
// Of the histograms of every tile row summed (thresholdLevels bins).
std::uint32_t levelOfHistogram(const TiledCountRequest& request, const std::vector<std::uint64_t>& histogram);
TileRowsCount countTileRows(const TiledCountRequest& request, const TileGrid& grid, std::uint32_t level,
                            int firstRow, int rows);
// The runs must make up their grid's tile rows, in any order; the picture
// is not read. No save.
TiledCount joinTileRows(const TiledCountRequest& request, std::optional<std::uint32_t> level,
                        std::vector<TileRowsCount> counted);

// The tile side a save in tiles uses for a requested side: TIFF tiles are a
// multiple of 16 pixels.
int savedTileSide(int tile);

} // namespace isletrix
