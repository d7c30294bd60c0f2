#pragma once

#include "analysis/fill_colors.h"
#include "analysis/measure/cell_table.h"
#include "analysis/picture.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// A side of a pixel square on a cell's border, in pixel-corner coordinates:
// pixel (x, y) spans the corners (x, y) to (x + 1, y + 1). Neighbouring
// sides along a row or column are joined into one.
struct OutlineEdge {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    friend bool operator==(const OutlineEdge&, const OutlineEdge&) = default;
};

// What the last count found: every cell's measurements and which cell each
// pixel belongs to, with the colours the count drew. Kept so that a filter
// can be applied again, or a cell found under the pointer, without counting
// again.
class CountedCells {
public:
    CountedCells() = default;
    // `colors` as it stood before the count drew its first cell.
    CountedCells(CellTable table, std::vector<std::uint32_t> labels, const FillColorSource& colors);

    bool empty() const { return table_.empty(); }
    const CellTable& table() const { return table_; }
    const std::vector<std::uint32_t>& labels() const { return labels_; }
    // The labels' memory, for the next count to reuse; the cells are empty.
    std::vector<std::uint32_t> releaseLabels()
    {
        table_ = CellTable();
        return std::move(labels_);
    }
    int width() const { return table_.width(); }
    int height() const { return table_.height(); }

    // The number of the cell at a pixel; 0 for none or outside the picture.
    std::int64_t cellAt(int x, int y) const;

    // How many cells the filter keeps.
    std::int64_t kept(const CellFilter& filter) const;

    // The colour of every cell by number (entry 0 unused): with an active
    // filter as paintFilteredCells paints them, else as the count drew them.
    std::vector<Color> cellColors(const CellFilter& filter) const;

    // The border of one cell: every pixel side between the cell and
    // anything else.
    std::vector<OutlineEdge> outline(const CellRecord& cell) const;

private:
    CellTable table_;
    std::vector<std::uint32_t> labels_;
    FillColorSource colors_{0};
};

} // namespace isletrix
