#pragma once

// Joins the parts of cells that tiles found alone into the picture's cells:
// two parts on either side of a seam with cell pixels side by side are one
// cell, 4-connected as the whole picture's count sees it.

#include "analysis/tiles/tile_cells.h"
#include "analysis/tiles/tile_grid.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// A tile's parts that reach a side with a neighbour, and those sides: for
// each pixel, 1 + the index of its open part there, or 0. A side without a
// neighbour is left empty.
struct TileSeams {
    std::vector<CellPart> open;
    std::vector<std::uint32_t> top, bottom, left, right;
};

TileSeams seamsOf(const TileCells& cells, const TileNeighbours& neighbours);

class SeamJoin {
public:
    explicit SeamJoin(const TileGrid& grid);

    // Takes a tile's open parts (see TileCells::open), numbered from
    // openBase(column, row) in the order of the tile's parts. Every tile once.
    void addTile(int column, int row, TileSeams seams);
    std::uint64_t openBase(int column, int row) const { return bases_[index(column, row)]; }

    // Joins the parts across every seam; the sides kept for it are let go.
    void join();
    // After join(): the cells made of open parts, each whole, and which of
    // them an open part belongs to.
    const std::vector<CellPart>& cells() const { return cells_; }
    std::uint32_t cellOf(std::uint64_t openPart) const { return cellOf_[openPart]; }

private:
    std::size_t index(int column, int row) const { return std::size_t(row) * std::size_t(grid_.across()) + column; }
    std::uint32_t root(std::uint32_t part);

    TileGrid grid_;
    std::vector<std::uint64_t> bases_;
    std::vector<CellPart> parts_;
    std::vector<std::uint32_t> parent_;
    // Per tile, its sides, numbered as parts_.
    std::vector<TileSeams> sides_;
    std::vector<CellPart> cells_;
    std::vector<std::uint32_t> cellOf_;
};

} // namespace isletrix
