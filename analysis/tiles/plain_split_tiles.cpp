/*
 * Splits touching cells, and measures regions for the default smallest cell, on one tile's
 * surroundings at a time. Both functions analyse the work picture of a region larger than the tile
 * and return false when that region shows too little, so that the caller can come back with a
 * wider one. Neither changes its output before its checks have passed.
 */
#include "analysis/tiles/plain_split_tiles.h"

#include "analysis/tiles/split_certainty.h"

namespace isletrix {

namespace {

bool holdsPixel(const PixelRect& rect, int x, int y)
{
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

} // namespace

int plainSplitReach()
{
    return 2 * SplitNeighbourhoodReach;
}

bool splitRegionWork(Picture& work, const PixelRect& region, const PixelRect& needed, int pictureWidth,
                     int pictureHeight, const SplitChoice& choice)
{
    // Every pixel of the region is known; what lies beyond it is not.
    const std::vector<std::uint8_t> unknown(work.area(), 0);
    const SplitAnalysis analysis(work);
    if (!cutsAsTheWholePicture(analysis, unknown, region, needed, pictureWidth, pictureHeight))
        return false;
    // No cell sizes, brightness or whole-picture context are passed: the cuts rest on the shapes
    // in the work picture and on `choice`.
    const PlannedSplit planned = planSplit(analysis, choice, std::nullopt, nullptr, SeedChoiceContext{});
    for (const SplitProposal& cut : planned.proposals)
        for (const Point p : cut.pixels)
            work.setPixel(p.X, p.Y, Black);
    return true;
}

bool addRegionPeaks(const Picture& work, const PixelRect& region, const PixelRect& tile, int pictureWidth,
                    int pictureHeight, std::vector<std::pair<std::uint32_t, std::size_t>>& peaks)
{
    const SplitAnalysis analysis(work);
    const auto w = std::uint32_t(region.width);
    // Gathered apart from `peaks`, so that a false return halfway through adds nothing.
    std::vector<std::pair<std::uint32_t, std::size_t>> found;
    for (std::size_t r = 0; r < analysis.regionCount(); ++r) {
        const std::uint32_t first = analysis.regionPixels()[analysis.regionStart(r)];
        // The first listed pixel decides which tile owns a region, so disjoint tiles count it
        // once. In a region 100 wide, index 250 is column 50 of row 2. Regions of other tiles are
        // skipped before the edge test and cannot make this one fail.
        if (!holdsPixel(tile, region.x + int(first % w), region.y + int(first / w)))
            continue;
        // A region reaching the region's edge where the picture goes on may
        // go on too.
        for (std::size_t i = analysis.regionStart(r); i < analysis.regionStart(r + 1); ++i) {
            const std::uint32_t p = analysis.regionPixels()[i];
            const int x = int(p % w), y = int(p / w);
            if ((x == 0 && region.x > 0) || (y == 0 && region.y > 0)
                || (x + 1 == region.width && region.x + region.width < pictureWidth)
                || (y + 1 == region.height && region.y + region.height < pictureHeight))
                return false;
        }
        found.emplace_back(analysis.regionPeak(r), analysis.regionStart(r + 1) - analysis.regionStart(r));
    }
    peaks.insert(peaks.end(), found.begin(), found.end());
    return true;
}

} // namespace isletrix
