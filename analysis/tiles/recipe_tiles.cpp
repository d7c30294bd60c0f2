/*
 * Applies a micrograph recipe to a picture in tiles, in passes that depend on each other. The
 * prepared histograms of the tiles are summed first, chooseLevel then fixes the clip and the
 * level, and only after that can masks and splits be made. These go through window(), which
 * prepares, thresholds, refines and fills one region and marks the pixels it cannot be sure of. A
 * false result means the region was too small for the part needed, and the caller is to try a
 * wider one.
 */
#include "analysis/tiles/recipe_tiles.h"

#include "analysis/prepare/fill_holes.h"
#include "analysis/recipe/object_levels.h"
#include "analysis/recipe/prepared_plane.h"
#include "analysis/tiles/held_regions.h"
#include "analysis/tiles/split_certainty.h"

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
    // Values near a cut edge lack neighbours that the whole picture has, while at the picture's
    // own edge nothing is missing. Cut by 10 on both sides, columns 100..299 leave 110..289; if
    // the region starts at column 0, its left side stays.
    const MaskEdges edges = edgesOf(rect, pictureWidth, pictureHeight);
    const int left = rect.x + (edges.left ? 0 : by), top = rect.y + (edges.top ? 0 : by);
    const int right = rect.x + rect.width - (edges.right ? 0 : by);
    const int bottom = rect.y + rect.height - (edges.bottom ? 0 : by);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// The region-sized picture, black, with `part` (over `rect`) in its place.
void placeInRegion(const Picture& part, const PixelRect& rect, const PixelRect& region, Picture& out)
{
    out.setSize(region.width, region.height);
    std::fill(out.data(), out.data() + out.area(), Black);
    for (int y = 0; y < rect.height; ++y)
        std::copy(part.row(y), part.row(y) + rect.width, out.row(rect.y - region.y + y) + (rect.x - region.x));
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
    // The origin tells the preparing steps where in the picture the region lies.
    FloatPlane plane = brightCellsPlane(samples, rule);
    prepareBrightPlane(plane, sizes, PlaneOrigin{region.x, region.y});
    return plane;
}

} // namespace

RecipeTiles::RecipeTiles(const ThresholdRule& rule, int bits)
    : rule_(rule)
    , prepared_(preparedRule(rule))
{
    // Tiles cannot estimate a diameter, as each sees only its own part of the picture.
    const std::optional<CellSizes> given = givenSizes(rule);
    if (!given)
        throw std::invalid_argument("a recipe in tiles needs the cell diameter");
    sizes_ = *given;
    // A stain's prepared samples have a depth of their own, whatever the picture's; it sets the
    // histogram's size and the highest value.
    bits_ = rule.stain ? StainBits : bits;
    preparingReach_ = isletrix::preparingReach(sizes_);
}

int RecipeTiles::cellReach() const
{
    // An object's box around the tile's edge, the margin its level is
    // chosen in, and as much again for the holes it closes.
    const int object = int(std::ceil(sizes_.diameter.largest)) + int(std::ceil(objectMargin(sizes_))) + 2;
    // With a largest diameter of 20 and a margin of 5.5, object is 20 + 6 + 2 = 28, and 56 pixels
    // are added to the preparing reach.
    return preparingReach_ + 2 * object;
}

void RecipeTiles::addPreparedHistogram(const Raster& samples, const PixelRect& region, const PixelRect& tile,
                                       int, int, std::vector<std::uint64_t>& histogram) const
{
    const FloatPlane plane = preparedPlane(samples, region, rule_, sizes_);
    const float top = float((1u << bits_) - 1);
    // The histogram only grows, so counts from earlier tiles are kept.
    histogram.resize(std::max(histogram.size(), std::size_t(1) << bits_), 0);
    // Only the tile's own pixels are counted. The margin belongs to neighbouring tiles too and
    // would be counted more than once.
    for (int y = tile.y; y < tile.y + tile.height; ++y) {
        const float* row = plane.row(y - region.y) + (tile.x - region.x);
        for (int x = 0; x < tile.width; ++x)
            ++histogram[preparedSample(row[x], top)];
    }
}

// Must run before any mask is made: until then cap_ is 0 and would clip every sample to 0.
void RecipeTiles::chooseLevel(const std::vector<std::uint64_t>& histogram)
{
    std::vector<std::uint64_t> clipped(std::size_t(1) << bits_, 0);
    std::uint64_t area = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
        area += histogram[v];
    std::copy(histogram.begin(), histogram.begin() + std::ptrdiff_t(std::min(histogram.size(), clipped.size())),
              clipped.begin());
    cap_ = clippedCap(clipped, area);
    // Moves the counts above the cap into the cap's bin, giving the histogram of the clipped
    // samples without reading them again. With a cap of 200, 40 pixels in bins 201..255 are added
    // to bin 200. window() clips its samples at the same cap, so the level fits them.
    for (std::size_t v = std::size_t(cap_) + 1; v < clipped.size(); ++v) {
        clipped[cap_] += clipped[v];
        clipped[v] = 0;
    }
    level_ = thresholdLevel(clipped, std::uint32_t(clipped.size() - 1), levelRule(prepared_, sizes_));
}

// The recipe's cells over the part of a region where its prepared samples
// are the whole picture's, and which of them are not known there.
struct RecipeTiles::Window {
    // In picture coordinates; `mask` and `uncertain` cover just this rectangle, row by row.
    PixelRect valid;
    Picture mask;
    std::vector<std::uint8_t> uncertain;

    // Takes picture coordinates, which must lie within `valid`; there is no range check.
    bool known(int x, int y) const
    {
        return !uncertain[std::size_t(y - valid.y) * std::size_t(valid.width) + std::size_t(x - valid.x)];
    }
};

bool RecipeTiles::window(const Raster& samples, const PixelRect& region, const PixelRect& needed, int pictureWidth,
                         int pictureHeight, Window& made) const
{
    const PixelRect valid = shrunkAtCuts(region, preparingReach_, pictureWidth, pictureHeight);
    // Tested before the plane is prepared, so that a region too small costs little.
    if (!holds(valid, needed))
        return false;
    const FloatPlane plane = preparedPlane(samples, region, rule_, sizes_);
    Raster prepared = greyRaster(valid.width, valid.height, bits_);
    const float top = float(prepared.maxSample());
    for (int y = 0; y < valid.height; ++y) {
        const float* in = plane.row(valid.y - region.y + y) + (valid.x - region.x);
        std::uint16_t* row = prepared.samples.data() + std::size_t(y) * std::size_t(valid.width);
        // Rounded as for the histogram and then clipped, so that the level is applied to the same
        // values it was chosen from.
        for (int x = 0; x < valid.width; ++x)
            row[x] = std::min(preparedSample(in[x], top), cap_);
    }
    made.valid = valid;
    made.mask = thresholdPicture(prepared, prepared_, level_);
    const MaskEdges edges = edgesOf(valid, pictureWidth, pictureHeight);
    // Objects come before holes, as the holes are those of the refined mask. Both steps are told
    // which edges are the picture's and share `uncertain`, where known() later looks.
    refineObjectLevels(made.mask, prepared, objectMargin(sizes_), objectParting(sizes_), edges, made.uncertain);
    // The whole picture's holes are filled only where it is 3 pixels wide.
    if (sizes_.fillHoles && pictureWidth >= 3 && pictureHeight >= 3)
        fillHoles(made.mask, largestHole(sizes_), edges, made.uncertain);
    return true;
}

bool RecipeTiles::cellMask(const Raster& samples, const PixelRect& region, const PixelRect& needed,
                           int pictureWidth, int pictureHeight, Picture& out) const
{
    Window made;
    if (!window(samples, region, needed, pictureWidth, pictureHeight, made))
        return false;
    // Uncertain pixels outside `needed` do not matter here: they stay in the mask, and the caller
    // must rely on `needed` alone.
    for (int y = needed.y; y < needed.y + needed.height; ++y)
        for (int x = needed.x; x < needed.x + needed.width; ++x)
            if (!made.known(x, y))
                return false;
    placeInRegion(made.mask, made.valid, region, out);
    return true;
}

bool RecipeTiles::splitSeedsOnBrightness(const SplitChoice& choice)
{
    return splitNeedsBrightness(choice.seeds, true);
}

// Takes the larger of the two reaches, since cells and brightness are read from the same margin,
// then adds room for the neighbouring regions and two of the largest cells. With a cell reach of
// 70, a brightness reach of 30 and a preparing reach of 14, it starts from max(70, 44) = 70.
int RecipeTiles::splitReach(const SplitChoice& choice) const
{
    const int brightness = splitSeedsOnBrightness(choice) ? SplitBrightness::brightnessReach(sizes_) : 0;
    return std::max(cellReach(), brightness + preparingReach_) + SplitNeighbourhoodReach
           + 2 * int(std::ceil(sizes_.diameter.largest));
}

void RecipeTiles::addSeedRange(const Raster& samples, const PixelRect& region, const PixelRect& tile, int pictureWidth,
                               int pictureHeight, SeedRange& range) const
{
    const SplitBrightness brightness(samples, rule_, sizes_, PlaneOrigin{region.x, region.y, pictureWidth, pictureHeight});
    // The tile is given relative to the region. Least and most are merged into `range`, so tiles
    // can come in any order, but `range` must start out wide open or with earlier tiles' values.
    const SeedRange here = brightness.differenceRange(tile.x - region.x, tile.y - region.y, tile.width, tile.height);
    range.least = std::min(range.least, here.least);
    range.most = std::max(range.most, here.most);
}

void RecipeTiles::addBackground(const Raster& samples, const Picture& work, const PixelRect& region,
                                const PixelRect& tile, std::uint64_t& sum, std::uint64_t& count) const
{
    Raster part;
    // The unprepared brightness is taken from the tile's own samples, so the margin is left out.
    copyRegion(samples, tile.x - region.x, tile.y - region.y, tile.width, tile.height, part);
    // The brightness as the split reads it: the bright-cells plane rounded.
    const FloatPlane plane = brightCellsPlane(part, rule_);
    const float top = float((1u << bits_) - 1);
    for (int y = 0; y < tile.height; ++y) {
        const Color* row = work.row(tile.y - region.y + y) + (tile.x - region.x);
        const float* values = plane.row(y);
        for (int x = 0; x < tile.width; ++x)
            if (row[x] != CellColor) {
                // Clamping first keeps the rounded value in range: at 8 bits, 300.2 becomes 255
                // and 12.6 becomes 13. Sum and count stay whole numbers, so the mean over all
                // tiles does not depend on their order.
                sum += std::uint16_t(std::clamp(values[x], 0.0f, top) + 0.5f);
                ++count;
            }
    }
}

// Where this returns false, `out` may already have been overwritten and must not be used.
bool RecipeTiles::splitWork(const Raster& samples, const Raster* lines, const PixelRect& region,
                            const PixelRect& needed, int pictureWidth, int pictureHeight, const TiledSplit& split,
                            Picture& out, const PixelRect* singlesIn, std::vector<std::size_t>* singleAreas) const
{
    Window made;
    if (!window(samples, region, needed, pictureWidth, pictureHeight, made))
        return false;
    const bool bright = splitSeedsOnBrightness(split.choice);
    // Where the cells and the brightness are the whole picture's.
    const PixelRect zone = shrunkAtCuts(
        region, std::max(preparingReach_, bright ? SplitBrightness::brightnessReach(sizes_) : 0), pictureWidth,
        pictureHeight);
    if (!holds(zone, needed))
        return false;
    // The work picture of the region, as a count would split it; what is
    // not known marked.
    placeInRegion(made.mask, made.valid, region, out);
    frameAndMergeLines(lines, region, pictureWidth, pictureHeight, out);
    const auto width = std::size_t(region.width);
    // Everything starts as unknown, and only pixels inside the zone can become known. The zone is
    // shrunk by at least the preparing reach, so it lies within made.valid and known() stays
    // within its array.
    std::vector<std::uint8_t> unknown(width * std::size_t(region.height), 1);
    for (int y = zone.y; y < zone.y + zone.height; ++y)
        for (int x = zone.x; x < zone.x + zone.width; ++x)
            unknown[std::size_t(y - region.y) * width + std::size_t(x - region.x)] = !made.known(x, y);
    for (int y = needed.y; y < needed.y + needed.height; ++y)
        for (int x = needed.x; x < needed.x + needed.width; ++x)
            if (unknown[std::size_t(y - region.y) * width + std::size_t(x - region.x)])
                return false;
    // Doubtful pixels must not pass for cells in the analysis; `unknown` still tells the next
    // check where they were.
    for (std::size_t i = 0; i < unknown.size(); ++i)
        if (unknown[i])
            out.data()[i] = Black;
    const SplitAnalysis analysis(out);
    if (!cutsAsTheWholePicture(analysis, unknown, region, needed, pictureWidth, pictureHeight))
        return false;
    std::optional<SplitBrightness> brightness;
    if (bright) {
        brightness.emplace(samples, rule_, sizes_, PlaneOrigin{region.x, region.y, pictureWidth, pictureHeight});
        // Replaces the range this region would give by the whole picture's, so that seeds are
        // judged on one scale in every tile.
        if (split.seedRange)
            brightness->useSeedRange(*split.seedRange);
    }
    std::vector<std::size_t> singles;
    // Single cells are collected only when their areas are asked for; `singlesIn` must then be
    // given too, as it is dereferenced for each.
    const SeedChoiceContext context{split.background, split.cellArea, singleAreas ? &singles : nullptr};
    const PlannedSplit planned = planSplit(analysis, split.choice, sizes_, brightness ? &*brightness : nullptr, context);
    const auto w = std::size_t(region.width);
    for (const std::size_t r : singles) {
        // A cell belongs to the tile holding its first listed pixel, so disjoint tiles report it
        // once. In a region 200 wide starting at column 1000, index 450 is picture column 1050,
        // two rows below the region's top.
        const std::uint32_t first = analysis.regionPixels()[analysis.regionStart(r)];
        const int x = region.x + int(first % w), y = region.y + int(first / w);
        if (x >= singlesIn->x && x < singlesIn->x + singlesIn->width && y >= singlesIn->y
            && y < singlesIn->y + singlesIn->height)
            singleAreas->push_back(analysis.regionStart(r + 1) - analysis.regionStart(r));
    }
    // Cuts are in region coordinates, like `out`, and are drawn black to part the cells.
    for (const SplitProposal& cut : planned.proposals)
        for (const Point p : cut.pixels)
            out.setPixel(p.X, p.Y, Black);
    return true;
}

} // namespace isletrix
