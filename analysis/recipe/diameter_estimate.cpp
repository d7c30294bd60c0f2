#include "analysis/recipe/cell_rule.h"

#include "analysis/count/cell_count.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/prepare/background.h"
#include "analysis/prepare/gaussian.h"
#include "analysis/recipe/prepared_plane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace isletrix {

namespace {

// With nothing to measure, a diameter has to be assumed.
constexpr double FallbackDiameter = 10;

// Objects this small are noise whatever the cells' size.
constexpr std::int64_t NoiseArea = 9;

double equivalentDiameter(std::int64_t area)
{
    return 2 * std::sqrt(double(area) / std::numbers::pi);
}

} // namespace

DiameterRange estimateDiameter(const Raster& raster, const ThresholdRule& rule)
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
    const Raster prepared = clippedRaster(plane, raster.bits);
    Picture mask = thresholdPicture(prepared, first, thresholdLevel(prepared, first));
    frameWorkPicture(mask, mask.width(), mask.height());

    // Whole objects only: the edge cuts the others short.
    std::vector<std::int64_t> areas;
    measureCells(mask).forEach([&](const CellRecord& cell) {
        if (!cell.touchesFrame && cell.area >= NoiseArea)
            areas.push_back(cell.area);
    });
    if (areas.empty())
        return diameterAround(FallbackDiameter);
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
    return diameterAround(std::round(equivalentDiameter(median)));
}

} // namespace isletrix
