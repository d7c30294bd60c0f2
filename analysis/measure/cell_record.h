#pragma once

#include "analysis/color.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace isletrix {

// What is known of one cell once the count has found it. Coordinates are
// picture pixels; boxes are inclusive.
struct CellRecord {
    // From 1, in the order the column-by-column scan meets the cells: cell n
    // is also the n-th colour drawn.
    std::int64_t number = 0;
    std::int64_t area = 0;
    double centroidX = 0;
    double centroidY = 0;
    int xMin = 0;
    int yMin = 0;
    int xMax = 0;
    int yMax = 0;
    // The cell's first pixel in scan order is (xMin, firstY).
    int firstY = 0;
    // Edges between a cell pixel and a pixel outside the cell.
    std::int64_t perimeter = 0;
    // Whether a pixel lies in the row or column next to the frame.
    bool touchesFrame = false;
    // Intensity of the source picture over the cell, where the table has one.
    double meanIntensity = 0;
    std::uint32_t minIntensity = 0;
    std::uint32_t maxIntensity = 0;
};

// Which cells count. Everything is kept by default.
struct CellFilter {
    std::optional<std::int64_t> minArea; // a cell of exactly this area is kept
    std::optional<std::int64_t> maxArea; // likewise
    bool excludeEdges = false;           // leave out cells that touch the frame
    // For cells touching the frame, which the picture's edge cuts short:
    // a lower bound of their own in place of minArea, for those whose box
    // is at least minSpanAtEdge pixels long on its longer side (a sliver of
    // a cell lies along the edge; a speck is as small every way).
    std::optional<std::int64_t> minAreaAtEdge;
    int minSpanAtEdge = 0;

    bool active() const { return minArea || maxArea || excludeEdges || minAreaAtEdge; }
    bool keeps(const CellRecord& cell) const
    {
        const bool sliver = cell.touchesFrame && minAreaAtEdge
            && std::max(cell.xMax - cell.xMin, cell.yMax - cell.yMin) + 1 >= minSpanAtEdge;
        const std::optional<std::int64_t>& least = sliver ? minAreaAtEdge : minArea;
        return (!least || cell.area >= *least) && (!maxArea || cell.area <= *maxArea)
            && !(excludeEdges && cell.touchesFrame);
    }
    friend bool operator==(const CellFilter&, const CellFilter&) = default;
};

// A filter that keeps a cell only when both keep it.
CellFilter bothFilters(const CellFilter& a, const CellFilter& b);

// A cell left out by a filter is painted in this grey. A kept cell whose
// drawn colour happens to be it takes DroppedGreyStandIn instead, so the grey
// always means "left out".
inline constexpr Color DroppedGrey = 0x808080;
inline constexpr Color DroppedGreyStandIn = 0x808081;

// The colour a kept cell is painted in, given its drawn colour.
constexpr Color keptCellColor(Color drawn)
{
    return drawn == DroppedGrey ? DroppedGreyStandIn : drawn;
}

// The colour a cell is painted in once a filter has had its say.
constexpr Color filteredCellColor(bool kept, Color drawn)
{
    return kept ? keptCellColor(drawn) : DroppedGrey;
}

// Whether a cell touches the frame of a w x h picture, from its box.
constexpr bool boxTouchesFrame(int xMin, int yMin, int xMax, int yMax, int width, int height)
{
    return xMin <= 1 || yMin <= 1 || xMax >= width - 2 || yMax >= height - 2;
}

} // namespace isletrix
