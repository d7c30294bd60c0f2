#pragma once

#include "analysis/tiles/tile_mask.h"

namespace isletrix {

// A picture cut into square tiles of `tile` pixels a side, the last ones in
// each row and column cut short by the picture's edge. Tiles are numbered row
// by row.
struct TileGrid {
    int width = 0;
    int height = 0;
    int tile = 1;

    int across() const { return (width + tile - 1) / tile; }
    int down() const { return (height + tile - 1) / tile; }
    std::size_t count() const { return std::size_t(across()) * std::size_t(down()); }
    PixelRect rect(int column, int row) const
    {
        const int x = column * tile;
        const int y = row * tile;
        return {x, y, std::min(tile, width - x), std::min(tile, height - y)};
    }
    TileNeighbours neighbours(int column, int row) const
    {
        return {row > 0, row + 1 < down(), column > 0, column + 1 < across()};
    }
};

} // namespace isletrix
