#include "analysis/recipe/cell_rule.h"

#include "analysis/count/cell_count.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/prepare/background.h"
#include "analysis/prepare/gaussian.h"
#include "analysis/recipe/prepared_plane.h"
#include "analysis/split/distance_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace isletrix {

namespace {

// Objects this small are noise whatever the cells' size.
constexpr std::int64_t NoiseArea = 9;

// In fluorescence an object is at most this many times as wide as its
// widest inscribed disc: the most an oval nucleus is, while a chain of
// touching cells is as wide as one of them.
constexpr double ChainWidth = 1.3;

double equivalentDiameter(std::int64_t area)
{
    return 2 * std::sqrt(double(area) / std::numbers::pi);
}

} // namespace

std::optional<DiameterRange> estimateDiameter(const Raster& raster, const ThresholdRule& rule)
{
    checkRaster(raster);
    // A first pass that needs no diameter: the background under anything
    // up to an eighth of the picture across, a light smoothing against
    // pixel noise, and the rule's level with the brightest specks clipped.
    FloatPlane plane = brightCellsPlane(raster, rule);
    subtractBackground(plane, std::max(raster.width, raster.height) / 8.0);
    gaussianBlur(plane, 1);
    ThresholdRule first;
    first.method = rule.method;
    first.factor = rule.factor;
    const Raster prepared = clippedRaster(plane, preparedBits(raster, rule));
    return estimateDiameterOf(thresholdPicture(prepared, first, thresholdLevel(prepared, first)), rule.stain.has_value());
}

std::optional<DiameterRange> estimateDiameterOf(Picture mask, bool brightfield)
{
    frameWorkPicture(mask, mask.width(), mask.height());

    // Whole objects only: the edge cuts the others short. The sizes as the
    // areas of discs of each object's diameter.
    std::vector<std::uint32_t> labels;
    const CellTable table = labelCells(mask, labels);
    std::vector<std::uint32_t> peak; // squared radius of each object's widest inscribed disc
    if (!brightfield) {
        std::vector<std::uint8_t> inside(labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i)
            inside[i] = labels[i] != 0;
        const auto distance = squaredDistanceMap(inside, mask.width(), mask.height());
        peak.assign(std::size_t(table.size()) + 1, 0);
        for (std::size_t i = 0; i < labels.size(); ++i)
            peak[labels[i]] = std::max(peak[labels[i]], distance[i]);
    }
    std::vector<std::int64_t> areas;
    table.forEach([&](const CellRecord& cell) {
        if (cell.touchesFrame || cell.area < NoiseArea)
            return;
        double diameter = equivalentDiameter(cell.area);
        if (!brightfield)
            diameter = std::min(diameter, ChainWidth * 2 * std::sqrt(double(peak[std::size_t(cell.number)])));
        areas.push_back(std::int64_t(std::round(std::numbers::pi * diameter * diameter / 4)));
    });
    if (areas.size() < std::size_t(LeastMeasured))
        return std::nullopt;
    std::sort(areas.begin(), areas.end());
    // The area-weighted median finds the size most of the cells' area is
    // in, which specks barely move; then the plain median of the objects
    // not far below it, so that clumps of a few cells barely move it either.
    std::int64_t total = 0;
    for (const std::int64_t a : areas)
        total += a;
    std::int64_t running = 0;
    std::int64_t weighted = areas.back();
    for (const std::int64_t a : areas) {
        running += a;
        if (2 * running >= total) {
            weighted = a;
            break;
        }
    }
    const auto first_kept = std::lower_bound(areas.begin(), areas.end(), weighted / 6);
    const std::size_t kept = std::size_t(areas.end() - first_kept);
    const std::int64_t median = first_kept[std::ptrdiff_t(kept / 2)];
    return diameterAround(std::round(equivalentDiameter(median)), brightfield);
}

} // namespace isletrix
