#pragma once

// The cells of one tile of a picture counted in tiles: its white regions
// found alone, with what joins them to the tiles beside it. Coordinates are
// the whole picture's, so parts of one cell from several tiles add up to
// what the whole picture's count measures of it.

#include <cstdint>
#include <vector>

namespace isletrix {

// What is known of a cell, or of its part within one tile. Every field adds
// up (or takes the least or greatest) when parts are joined.
struct CellPart {
    std::uint64_t area = 0;
    std::uint64_t sumX = 0;
    std::uint64_t sumY = 0;
    std::uint64_t perimeter = 0;
    std::uint64_t intensitySum = 0;
    int xMin = 0;
    int yMin = 0;
    int xMax = 0;
    int yMax = 0;
    int firstY = 0; // the least y of the part's pixels in column xMin
    std::uint32_t intensityMin = 0;
    std::uint32_t intensityMax = 0;

    // Where the column-by-column scan meets the part first: cells are
    // numbered in this order.
    std::uint64_t scanKey() const { return std::uint64_t(std::uint32_t(xMin)) << 32 | std::uint32_t(firstY); }
};

// Adds a part of the same cell.
void joinPart(CellPart& into, const CellPart& part);

// A tile's cell pixels with a ring of one pixel around it: the tile's
// neighbours' pixels beside it, or 0 past the picture.
struct TileMask {
    int left = 0;   // the tile's top left pixel in the picture
    int top = 0;
    int width = 0;  // the tile's size, without the ring
    int height = 0;
    // (width + 2) x (height + 2), row-major: 1 a cell pixel, 0 not.
    std::vector<std::uint8_t> cells;
    // The picture's intensity over the same pixels, or empty.
    std::vector<std::uint16_t> intensity;

    std::size_t stride() const { return std::size_t(width) + 2; }
    const std::uint8_t* row(int y) const { return cells.data() + std::size_t(y + 1) * stride() + 1; }
};

// Which sides of the tile have a tile beside them.
struct TileNeighbours {
    bool top = false;
    bool bottom = false;
    bool left = false;
    bool right = false;
};

struct TileCells {
    // Every white region of the tile, in no particular order. Unmeasured,
    // only the scan keys' fields (xMin, firstY) are set.
    std::vector<CellPart> parts;
    // Per part: whether it reaches a side with a neighbour, and so may be
    // part of a larger cell.
    std::vector<std::uint8_t> open;
    // For each pixel of the tile's top and bottom rows and its left and
    // right columns: 1 + the index of its part, 0 for no cell.
    std::vector<std::uint32_t> topRow, bottomRow, leftColumn, rightColumn;
    // Per pixel of the tile (width x height, row-major): 1 + its part's
    // index, 0 for no cell. Only when asked for.
    std::vector<std::uint32_t> labels;
};

// Finds the tile's 4-connected regions. `measure` fills every field of the
// parts (perimeter counting the ring's pixels as the neighbours they are,
// intensities when the mask has them); `withLabels` fills `labels`.
void findTileCells(const TileMask& mask, const TileNeighbours& neighbours, bool measure, bool withLabels,
                   TileCells& out);

} // namespace isletrix
