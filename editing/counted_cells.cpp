/*
 * Answers questions about a finished count from its table and its label per pixel, without
 * counting the picture again. Labels lie row by row, with 0 for no cell; cellAt reads them, and
 * outline asks cellAt about neighbours, so the picture's edge counts as a border too. Colours come
 * from the stored source, kept as it stood before the count's first cell.
 */
#include "counted_cells.h"

#include "analysis/measure/measure_cells.h"

namespace isletrix {

CountedCells::CountedCells(CellTable table, std::vector<std::uint32_t> labels, const FillColorSource& colors)
    : table_(std::move(table))
    , labels_(std::move(labels))
    , colors_(colors)
{
}

std::int64_t CountedCells::cellAt(int x, int y) const
{
    // A negative coordinate turns into a huge unsigned value, so one comparison per axis rejects
    // both ends.
    if (unsigned(x) >= unsigned(width()) || unsigned(y) >= unsigned(height()))
        return 0;
    const std::size_t at = std::size_t(y) * std::size_t(width()) + std::size_t(x);
    return at < labels_.size() ? labels_[at] : 0;
}

std::int64_t CountedCells::kept(const CellFilter& filter) const
{
    return keptCells(table_, filter);
}

std::vector<Color> CountedCells::cellColors(const CellFilter& filter) const
{
    if (filter.active())
        return filteredCellColors(table_, filter, colors_);
    // Without a filter the count's own colours, grey included.
    std::vector<Color> colors(std::size_t(table_.size()) + 1, 0);
    // Drawn from a copy, so that colors_ keeps its starting state and a later call gives the same
    // colours.
    FillColorSource drawn = colors_;
    drawn.draw(colors.data() + 1, colors.size() - 1);
    return colors;
}

std::vector<OutlineEdge> CountedCells::outline(const CellRecord& cell) const
{
    std::vector<OutlineEdge> edges;
    const auto number = std::int64_t(cell.number);
    const auto in = [&](int x, int y) { return cellAt(x, y) == number; };
    // Sides above and below, joined along each row.
    for (int y = cell.yMin; y <= cell.yMax; ++y)
        for (const int side : {-1, 1}) {
            const int edgeY = side < 0 ? y : y + 1;
            int start = -1;
            // Goes one past xMax, where border is false, to close a run that reaches the last
            // column: pixels 2 to 4 start a run at 2, pushed at x = 5 as corners 2 to 5.
            for (int x = cell.xMin; x <= cell.xMax + 1; ++x) {
                const bool border = x <= cell.xMax && in(x, y) && !in(x, y + side);
                if (border && start < 0)
                    start = x;
                if (!border && start >= 0) {
                    edges.push_back({start, edgeY, x, edgeY});
                    start = -1;
                }
            }
        }
    // Sides left and right, joined along each column.
    for (int x = cell.xMin; x <= cell.xMax; ++x)
        for (const int side : {-1, 1}) {
            const int edgeX = side < 0 ? x : x + 1;
            int start = -1;
            for (int y = cell.yMin; y <= cell.yMax + 1; ++y) {
                const bool border = y <= cell.yMax && in(x, y) && !in(x + side, y);
                if (border && start < 0)
                    start = y;
                if (!border && start >= 0) {
                    edges.push_back({edgeX, start, edgeX, y});
                    start = -1;
                }
            }
        }
    return edges;
}

} // namespace isletrix
