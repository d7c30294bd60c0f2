#include "analysis/tiles/recipe_tiles.h"

#include "analysis/prepare/fill_holes.h"
#include "analysis/recipe/object_levels.h"
#include "analysis/recipe/prepared_plane.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace isletrix {

namespace {

// Which edges of `rect` are the picture's.
MaskEdges edgesOf(const PixelRect& rect, int pictureWidth, int pictureHeight)
{
    return {rect.x == 0, rect.y == 0, rect.x + rect.width == pictureWidth, rect.y + rect.height == pictureHeight};
}

// `rect` less `by` pixels on each of its edges that is not the picture's.
PixelRect shrunkAtCuts(const PixelRect& rect, int by, int pictureWidth, int pictureHeight)
{
    const MaskEdges edges = edgesOf(rect, pictureWidth, pictureHeight);
    const int left = rect.x + (edges.left ? 0 : by), top = rect.y + (edges.top ? 0 : by);
    const int right = rect.x + rect.width - (edges.right ? 0 : by);
    const int bottom = rect.y + rect.height - (edges.bottom ? 0 : by);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

bool holds(const PixelRect& outer, const PixelRect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
           && inner.y + inner.height <= outer.y + outer.height;
}

// The prepared, unrounded values of `region`.
FloatPlane preparedPlane(const Raster& samples, const PixelRect& region, const ThresholdRule& rule,
                         const CellSizes& sizes)
{
    FloatPlane plane = brightCellsPlane(samples, rule);
    prepareBrightPlane(plane, sizes, PlaneOrigin{region.x, region.y});
    return plane;
}

} // namespace

RecipeTiles::RecipeTiles(const ThresholdRule& rule, int bits)
    : rule_(rule)
    , prepared_(preparedRule(rule))
{
    const std::optional<CellSizes> given = givenSizes(rule);
    if (!given)
        throw std::invalid_argument("a recipe in tiles needs the cell diameter");
    sizes_ = *given;
    bits_ = rule.stain ? StainBits : bits;
    preparingReach_ = isletrix::preparingReach(sizes_);
}

int RecipeTiles::cellReach() const
{
    // An object's box around the tile's edge, the margin its level is
    // chosen in, and as much again for the holes it closes.
    const int object = int(std::ceil(sizes_.diameter.largest)) + int(std::ceil(objectMargin(sizes_))) + 2;
    return preparingReach_ + 2 * object;
}

void RecipeTiles::addPreparedHistogram(const Raster& samples, const PixelRect& region, const PixelRect& tile,
                                       int, int, std::vector<std::uint64_t>& histogram) const
{
    const FloatPlane plane = preparedPlane(samples, region, rule_, sizes_);
    const float top = float((1u << bits_) - 1);
    histogram.resize(std::max(histogram.size(), std::size_t(1) << bits_), 0);
    for (int y = tile.y; y < tile.y + tile.height; ++y) {
        const float* row = plane.row(y - region.y) + (tile.x - region.x);
        for (int x = 0; x < tile.width; ++x)
            ++histogram[preparedSample(row[x], top)];
    }
}

void RecipeTiles::chooseLevel(const std::vector<std::uint64_t>& histogram)
{
    std::vector<std::uint64_t> clipped(std::size_t(1) << bits_, 0);
    std::uint64_t area = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
        area += histogram[v];
    std::copy(histogram.begin(), histogram.begin() + std::ptrdiff_t(std::min(histogram.size(), clipped.size())),
              clipped.begin());
    cap_ = clippedCap(clipped, area);
    for (std::size_t v = std::size_t(cap_) + 1; v < clipped.size(); ++v) {
        clipped[cap_] += clipped[v];
        clipped[v] = 0;
    }
    level_ = thresholdLevel(clipped, std::uint32_t(clipped.size() - 1), levelRule(prepared_, sizes_));
}

bool RecipeTiles::cellMask(const Raster& samples, const PixelRect& region, const PixelRect& needed,
                           int pictureWidth, int pictureHeight, Picture& out) const
{
    // Where the prepared samples are the whole picture's.
    const PixelRect valid = shrunkAtCuts(region, preparingReach_, pictureWidth, pictureHeight);
    if (!holds(valid, needed))
        return false;
    const FloatPlane plane = preparedPlane(samples, region, rule_, sizes_);
    Raster prepared = greyRaster(valid.width, valid.height, bits_);
    const float top = float(prepared.maxSample());
    for (int y = 0; y < valid.height; ++y) {
        const float* in = plane.row(valid.y - region.y + y) + (valid.x - region.x);
        std::uint16_t* row = prepared.samples.data() + std::size_t(y) * std::size_t(valid.width);
        for (int x = 0; x < valid.width; ++x)
            row[x] = std::min(preparedSample(in[x], top), cap_);
    }
    Picture mask = thresholdPicture(prepared, prepared_, level_);
    const MaskEdges edges = edgesOf(valid, pictureWidth, pictureHeight);
    std::vector<std::uint8_t> uncertain;
    refineObjectLevels(mask, prepared, objectMargin(sizes_), objectParting(sizes_), edges, uncertain);
    // The whole picture's holes are filled only where it is 3 pixels wide.
    if (sizes_.fillHoles && pictureWidth >= 3 && pictureHeight >= 3)
        fillHoles(mask, largestHole(sizes_), edges, uncertain);
    for (int y = needed.y; y < needed.y + needed.height; ++y) {
        const std::uint8_t* row = uncertain.data() + std::size_t(y - valid.y) * std::size_t(valid.width);
        for (int x = needed.x - valid.x, end = x + needed.width; x < end; ++x)
            if (row[x])
                return false;
    }
    out.setSize(region.width, region.height);
    std::fill(out.data(), out.data() + out.area(), Black);
    for (int y = 0; y < valid.height; ++y)
        std::copy(mask.row(y), mask.row(y) + valid.width, out.row(valid.y - region.y + y) + (valid.x - region.x));
    return true;
}

} // namespace isletrix
