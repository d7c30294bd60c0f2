/*
 * Builds whole cells from the parts that separate tiles found, using a union-find over the parts
 * that touch a seam. A tile's labels are first narrowed to its open parts, then shifted into one
 * numbering shared by all tiles, and facing pixels across each seam unite their parts. All tiles
 * must be added before the join, which frees the sides and parts it worked from.
 */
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

TileSeams seamsOf(const TileCells& cells, const TileNeighbours& neighbours)
{
    TileSeams seams;
    // Maps a tile's label (1 + part index) to its open number, also counted from 1; entry 0 stays
    // 0 for pixels outside cells. With parts 0 and 2 of three open it holds 0, 1, 0, 2.
    std::vector<std::uint32_t> openOf(cells.parts.size() + 1, 0);
    for (std::size_t p = 0; p < cells.parts.size(); ++p) {
        if (!cells.open[p])
            continue;
        seams.open.push_back(cells.parts[p]);
        openOf[p + 1] = std::uint32_t(seams.open.size());
    }
    const auto sideOf = [&](const std::vector<std::uint32_t>& side) {
        std::vector<std::uint32_t> open(side.size());
        for (std::size_t i = 0; i < side.size(); ++i)
            open[i] = openOf[side[i]];
        return open;
    };
    if (neighbours.top)
        seams.top = sideOf(cells.topRow);
    if (neighbours.bottom)
        seams.bottom = sideOf(cells.bottomRow);
    if (neighbours.left)
        seams.left = sideOf(cells.leftColumn);
    if (neighbours.right)
        seams.right = sideOf(cells.rightColumn);
    return seams;
}

void SeamJoin::addTile(int column, int row, TileSeams seams)
{
    const std::size_t t = index(column, row);
    bases_[t] = parts_.size();
    // Sides hold 1 + a part's index in 32 bits, with 0 taken for none, so the total is checked
    // before anything is appended.
    if (parts_.size() + seams.open.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("too many cells along the tiles' sides: larger tiles are needed");
    // With base 5, a tile's open number 2 becomes 7, which means parts_[6].
    const auto base = std::uint32_t(parts_.size());
    for (const CellPart& part : seams.open) {
        parent_.push_back(std::uint32_t(parts_.size()));
        parts_.push_back(part);
    }
    std::vector<CellPart>().swap(seams.open);
    // Sides numbered as parts_: 1 + the part's index there.
    for (std::vector<std::uint32_t>* side : {&seams.top, &seams.bottom, &seams.left, &seams.right})
        for (std::uint32_t& at : *side)
            if (at != 0)
                at += base;
    sides_[t] = std::move(seams);
}

std::uint32_t SeamJoin::root(std::uint32_t part)
{
    // The first loop finds the root, the second points every part passed straight at it, which
    // keeps later lookups short.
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
    // The length comes from a alone, so two facing sides must be equally long. The lesser root
    // wins, which the numbering of cells below relies on.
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
    // Looking only right and down meets each seam once.
    for (int row = 0; row < grid_.down(); ++row) {
        for (int column = 0; column < grid_.across(); ++column) {
            const TileSeams& sides = sides_[index(column, row)];
            if (column + 1 < grid_.across())
                unite(sides.right, sides_[index(column + 1, row)].left);
            if (row + 1 < grid_.down())
                unite(sides.bottom, sides_[index(column, row + 1)].top);
        }
    }
    std::vector<TileSeams>().swap(sides_);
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
    // bases_ and cellOf_ stay, so openBase() plus a part's place among its tile's open parts still
    // leads to its cell.
    std::vector<CellPart>().swap(parts_);
    std::vector<std::uint32_t>().swap(parent_);
}

} // namespace isletrix
