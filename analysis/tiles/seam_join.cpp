#include "analysis/tiles/seam_join.h"

#include <limits>
#include <stdexcept>

namespace isletrix {

SeamJoin::SeamJoin(const TileGrid& grid)
    : grid_(grid)
    , bases_(grid.count(), 0)
    , sides_(grid.count())
{
}

void SeamJoin::addTile(int column, int row, const TileCells& cells)
{
    const std::size_t t = index(column, row);
    bases_[t] = parts_.size();
    std::vector<std::uint32_t> openOf(cells.parts.size() + 1, 0);
    for (std::size_t p = 0; p < cells.parts.size(); ++p) {
        if (!cells.open[p])
            continue;
        if (parts_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            throw std::length_error("too many cells along the tiles' sides: larger tiles are needed");
        openOf[p + 1] = std::uint32_t(parts_.size()) + 1;
        parts_.push_back(cells.parts[p]);
        parent_.push_back(std::uint32_t(parts_.size() - 1));
    }
    const auto sideOf = [&](const std::vector<std::uint32_t>& side) {
        std::vector<std::uint32_t> open(side.size());
        for (std::size_t i = 0; i < side.size(); ++i)
            open[i] = openOf[side[i]];
        return open;
    };
    const TileNeighbours n = grid_.neighbours(column, row);
    Sides& sides = sides_[t];
    if (n.top)
        sides.top = sideOf(cells.topRow);
    if (n.bottom)
        sides.bottom = sideOf(cells.bottomRow);
    if (n.left)
        sides.left = sideOf(cells.leftColumn);
    if (n.right)
        sides.right = sideOf(cells.rightColumn);
}

std::uint32_t SeamJoin::root(std::uint32_t part)
{
    std::uint32_t r = part;
    while (parent_[r] != r)
        r = parent_[r];
    while (parent_[part] != r) {
        const std::uint32_t next = parent_[part];
        parent_[part] = r;
        part = next;
    }
    return r;
}

void SeamJoin::join()
{
    const auto unite = [&](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == 0 || b[i] == 0)
                continue;
            const std::uint32_t ra = root(a[i] - 1);
            const std::uint32_t rb = root(b[i] - 1);
            if (ra < rb)
                parent_[rb] = ra;
            else if (rb < ra)
                parent_[ra] = rb;
        }
    };
    for (int row = 0; row < grid_.down(); ++row) {
        for (int column = 0; column < grid_.across(); ++column) {
            const Sides& sides = sides_[index(column, row)];
            if (column + 1 < grid_.across())
                unite(sides.right, sides_[index(column + 1, row)].left);
            if (row + 1 < grid_.down())
                unite(sides.bottom, sides_[index(column, row + 1)].top);
        }
    }
    std::vector<Sides>().swap(sides_);
    cellOf_.assign(parts_.size(), 0);
    cells_.clear();
    for (std::uint32_t p = 0; p < parts_.size(); ++p) {
        const std::uint32_t r = root(p);
        if (r == p) {
            cellOf_[p] = std::uint32_t(cells_.size());
            cells_.push_back(parts_[p]);
        } else {
            // A root comes before its other parts: it is the least of them.
            cellOf_[p] = cellOf_[r];
            joinPart(cells_[cellOf_[p]], parts_[p]);
        }
    }
    std::vector<CellPart>().swap(parts_);
    std::vector<std::uint32_t>().swap(parent_);
}

} // namespace isletrix
