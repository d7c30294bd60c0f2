#include "analysis/recipe/cell_rule.h"

#include "analysis/prepare/background.h"
#include "analysis/prepare/fill_holes.h"
#include "analysis/prepare/gaussian.h"
#include "analysis/recipe/prepared_plane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace isletrix {

namespace {

std::int64_t discArea(double diameter)
{
    return std::int64_t(std::numbers::pi * diameter * diameter / 4);
}

double stepSize(const StepSize& step, double fromDiameter)
{
    switch (step.mode) {
    case StepSize::Mode::Off:
        return 0;
    case StepSize::Mode::Given:
        return step.value;
    case StepSize::Mode::FromDiameter:
        break;
    }
    return fromDiameter;
}

} // namespace

CellFilter CellSizes::sizeFilter() const
{
    CellFilter filter;
    filter.minArea = discArea(diameter.smallest);
    // An object the edge cuts may show a sliver of a whole cell.
    filter.minAreaAtEdge = *filter.minArea / 4;
    filter.maxArea = discArea(diameter.largest);
    return filter;
}

double typicalDiameter(DiameterRange range)
{
    return std::sqrt(range.smallest * range.largest);
}

CellFilter countFilter(const CellFilter& chosen, const std::optional<CellSizes>& sizes)
{
    return sizes ? bothFilters(chosen, sizes->sizeFilter()) : chosen;
}

DiameterRange diameterAround(double diameter)
{
    return {diameter / 2, diameter * 2};
}

CellSizes resolveSizes(const MicrographRecipe& recipe, DiameterRange diameter, bool estimated)
{
    CellSizes sizes;
    sizes.diameter = diameter;
    sizes.estimated = estimated;
    // Smoothing takes out pixel noise and texture inside a cell but keeps
    // the necks between touching cells the split needs: measured on
    // nuclei, a tenth of a diameter rounded them away.
    // A ball as wide as the largest cell rolls under every cell, and still
    // follows light that changes over a few cells.
    sizes.backgroundRadius = stepSize(recipe.background, diameter.largest);
    sizes.smoothingSigma = stepSize(recipe.smoothing, typicalDiameter(diameter) / 30);
    sizes.fillHoles = recipe.fillHoles;
    return sizes;
}

PreparedMicrograph prepareMicrograph(std::shared_ptr<const Raster> raster, const ThresholdRule& rule)
{
    checkRaster(*raster);
    PreparedMicrograph prepared;
    if (!rule.recipe) {
        prepared.samples = std::move(raster);
        prepared.rule = rule;
        return prepared;
    }
    const MicrographRecipe& recipe = *rule.recipe;
    const bool estimated = !recipe.diameter;
    const DiameterRange diameter = estimated ? estimateDiameter(*raster, rule) : *recipe.diameter;
    const CellSizes sizes = resolveSizes(recipe, diameter, estimated);

    FloatPlane plane = brightCellsPlane(*raster, rule);
    if (sizes.backgroundRadius > 0)
        subtractBackground(plane, sizes.backgroundRadius);
    gaussianBlur(plane, sizes.smoothingSigma);
    prepared.samples = std::make_shared<const Raster>(clippedRaster(plane, raster->bits));
    // The same level, method and factor, on cells made bright and grey.
    prepared.rule = rule;
    prepared.rule.recipe.reset();
    prepared.rule.cells = CellTone::Bright;
    prepared.rule.intensity = Intensity::Luma;
    prepared.sizes = sizes;
    return prepared;
}

std::uint32_t preparedLevel(const PreparedMicrograph& prepared)
{
    return thresholdLevel(*prepared.samples, prepared.rule);
}

Picture cellMask(const PreparedMicrograph& prepared, std::uint32_t level)
{
    Picture mask = thresholdPicture(*prepared.samples, prepared.rule, level);
    if (prepared.sizes && prepared.sizes->fillHoles)
        fillHoles(mask, discArea(prepared.sizes->diameter.largest));
    return mask;
}

RuledPicture applyCellRule(std::shared_ptr<const Raster> raster, const ThresholdRule& rule)
{
    const PreparedMicrograph prepared = prepareMicrograph(std::move(raster), rule);
    RuledPicture ruled;
    ruled.level = preparedLevel(prepared);
    ruled.picture = cellMask(prepared, ruled.level);
    ruled.sizes = prepared.sizes;
    ruled.prepared = prepared.samples;
    return ruled;
}

} // namespace isletrix
