/*
 * Merges two cell filters field by field: the stricter area bound wins, and an unset bound leaves
 * the other's in force.
 */
#include "analysis/measure/cell_record.h"

#include <algorithm>

namespace isletrix {

namespace {

std::optional<std::int64_t> tighter(std::optional<std::int64_t> a, std::optional<std::int64_t> b, bool lower)
{
    if (!a || !b)
        return a ? a : b;
    return lower ? std::max(*a, *b) : std::min(*a, *b);
}

} // namespace

CellFilter bothFilters(const CellFilter& a, const CellFilter& b)
{
    CellFilter both;
    both.minArea = tighter(a.minArea, b.minArea, true);
    both.maxArea = tighter(a.maxArea, b.maxArea, false);
    both.excludeEdges = a.excludeEdges || b.excludeEdges;
    // A filter without an edge bound holds edge cells to its minArea, so that stands in: an edge
    // bound of 5 beside a plain minArea of 20 gives 20.
    if (a.minAreaAtEdge || b.minAreaAtEdge)
        both.minAreaAtEdge = tighter(a.minAreaAtEdge ? a.minAreaAtEdge : a.minArea,
                                     b.minAreaAtEdge ? b.minAreaAtEdge : b.minArea, true);
    both.minSpanAtEdge = std::max(a.minSpanAtEdge, b.minSpanAtEdge);
    return both;
}

} // namespace isletrix
