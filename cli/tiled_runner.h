#pragma once

#include "count_options.h"
#include "count_runner.h"
#include "tile_progress.h"

#include "analysis/tiles/tiled_plane.h"

#include <iosfwd>
#include <optional>

namespace isletrix::cli {

// A count to be made in tiles of this side, from this plane of the file.
struct TileChoice {
    int side = 0;
    TiledPlane plane;
};

// Whether the count goes in tiles: asked for with --tile, or because its
// whole count would not fit the memory budget or the picture is past the
// whole count's limit. Throws FileError when not even a tile fits the
// budget, naming the need.
std::optional<TileChoice> chooseTiles(const SingleCount& request, bool measured);

// The count in tiles of that choice, with the table, save and summary a
// whole count gives.
CountResult countPictureInTiles(const SingleCount& request, const TileChoice& choice, bool withSummary,
                                std::ostream* notes, const ProgressOutput& progress);

} // namespace isletrix::cli
