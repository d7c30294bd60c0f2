#include "analysis/recipe/cell_rule.h"

#include "analysis/prepare/background.h"
#include "analysis/prepare/fill_holes.h"
#include "analysis/prepare/gaussian.h"
#include "analysis/recipe/prepared_plane.h"
#include "analysis/recipe/object_levels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace isletrix {

std::int64_t discArea(double diameter)
{
    return std::int64_t(std::numbers::pi * diameter * diameter / 4);
}

namespace {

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
    // An object the edge cuts may show a sliver of a whole cell: kept down
    // to an eighth of the smallest, as hand-made label masks of fluorescence
    // nuclei keep them; annotations of brightfield nuclei mark their middles,
    // which a sliver's lies beyond the edge, so there a quarter.
    filter.minAreaAtEdge = *filter.minArea / (brightfield ? 4 : 8);
    // A sliver lies along the edge at least half the smallest cell long.
    filter.minSpanAtEdge = int(std::ceil(diameter.smallest / 2));
    filter.maxArea = discArea(diameter.largest);
    return filter;
}

double CellSizes::typical() const
{
    return brightfield ? diameter.largest / 2 : typicalDiameter(diameter);
}

double typicalDiameter(DiameterRange range)
{
    return std::sqrt(range.smallest * range.largest);
}

CellFilter countFilter(const CellFilter& chosen, const std::optional<CellSizes>& sizes)
{
    return sizes ? bothFilters(chosen, sizes->sizeFilter()) : chosen;
}

DiameterRange diameterAround(double diameter, bool brightfield)
{
    return {diameter * (brightfield ? 0.7 : 0.5), diameter * 2};
}

CellSizes resolveSizes(const MicrographRecipe& recipe, DiameterRange diameter, bool estimated, bool brightfield)
{
    CellSizes sizes;
    sizes.brightfield = brightfield;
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

std::optional<CellSizes> givenSizes(const std::optional<ThresholdRule>& rule)
{
    if (!(rule && rule->recipe && rule->recipe->diameter))
        return std::nullopt;
    return resolveSizes(*rule->recipe, *rule->recipe->diameter, false, rule->stain.has_value());
}

namespace {

PreparedMicrograph prepareWith(const Raster& raster, const ThresholdRule& rule, DiameterRange diameter, bool estimated)
{
    const CellSizes sizes = resolveSizes(*rule.recipe, diameter, estimated, rule.stain.has_value());
    FloatPlane plane = brightCellsPlane(raster, rule);
    prepareBrightPlane(plane, sizes);
    PreparedMicrograph made;
    made.samples = std::make_shared<const Raster>(clippedRaster(plane, preparedBits(raster, rule)));
    made.rule = preparedRule(rule);
    made.sizes = sizes;
    return made;
}

} // namespace

void prepareBrightPlane(FloatPlane& plane, const CellSizes& sizes, PlaneOrigin origin)
{
    if (sizes.backgroundRadius > 0)
        subtractBackground(plane, sizes.backgroundRadius, origin);
    gaussianBlur(plane, sizes.smoothingSigma);
}

int preparingReach(const CellSizes& sizes)
{
    return (sizes.backgroundRadius > 0 ? backgroundReach(sizes.backgroundRadius) : 0)
           + gaussianReach(sizes.smoothingSigma);
}

ThresholdRule preparedRule(const ThresholdRule& rule)
{
    // The same level, method and factor, on cells made bright and grey.
    ThresholdRule prepared = rule;
    prepared.recipe.reset();
    prepared.stain.reset();
    prepared.cells = CellTone::Bright;
    prepared.intensity = Intensity::Luma;
    return prepared;
}

ThresholdRule levelRule(const ThresholdRule& rule, const std::optional<CellSizes>& sizes)
{
    if (!sizes || rule.level || rule.method != ThresholdMethod::Auto)
        return rule;
    ThresholdRule first = rule;
    first.method = sizes->brightfield ? ThresholdMethod::Otsu : ThresholdMethod::Triangle;
    return first;
}

std::optional<DiameterRange> estimateCellDiameter(const Raster& raster, const ThresholdRule& rule)
{
    // A first pass that needs no diameter finds the objects roughly; the
    // recipe with that diameter finds them as they will be counted, and they
    // are measured again.
    const std::optional<DiameterRange> first = estimateDiameter(raster, rule);
    if (!first)
        return std::nullopt;
    ThresholdRule withRecipe = rule;
    if (!withRecipe.recipe)
        withRecipe.recipe.emplace();
    const PreparedMicrograph roughly = prepareWith(raster, withRecipe, *first, true);
    const std::optional<DiameterRange> second =
        estimateDiameterOf(cellMask(roughly, preparedLevel(roughly)), rule.stain.has_value());
    return second ? second : first;
}

ReadSamples stainSeparated(std::shared_ptr<const Raster> raster, const ThresholdRule& rule)
{
    if (!rule.stain)
        return {std::move(raster), rule};
    ReadSamples read{std::make_shared<const Raster>(stainRaster(*raster, *rule.stain)), rule};
    read.rule.stain.reset();
    read.rule.intensity = Intensity::Luma;
    return read;
}

PreparedMicrograph prepareMicrograph(std::shared_ptr<const Raster> raster, const ThresholdRule& rule)
{
    checkRaster(*raster);
    PreparedMicrograph prepared;
    if (!rule.recipe) {
        ReadSamples read = stainSeparated(std::move(raster), rule);
        prepared.samples = std::move(read.samples);
        prepared.rule = std::move(read.rule);
        return prepared;
    }
    if (rule.recipe->diameter)
        return prepareWith(*raster, rule, *rule.recipe->diameter, false);
    const std::optional<DiameterRange> estimated = estimateCellDiameter(*raster, rule);
    if (!estimated)
        throw DiameterUnknown("the cell diameter cannot be estimated: fewer than " + std::to_string(LeastMeasured)
                              + " whole objects stand out (give --diameter)");
    return prepareWith(*raster, rule, *estimated, true);
}

std::uint32_t preparedLevel(const PreparedMicrograph& prepared)
{
    return thresholdLevel(*prepared.samples, levelRule(prepared.rule, prepared.sizes));
}

double objectMargin(const CellSizes& sizes)
{
    return typicalDiameter(sizes.diameter);
}

double objectParting(const CellSizes& sizes)
{
    // In brightfield the tissue around a nucleus holds the stain too, its
    // box never two clean sides: every object keeps its own level.
    return sizes.brightfield ? 0 : EvenSpreadParting;
}

std::int64_t largestHole(const CellSizes& sizes)
{
    return discArea(sizes.diameter.largest);
}

Picture cellMask(const PreparedMicrograph& prepared, std::uint32_t level)
{
    Picture mask = thresholdPicture(*prepared.samples, prepared.rule, level);
    if (prepared.sizes)
        refineObjectLevels(mask, *prepared.samples, objectMargin(*prepared.sizes), objectParting(*prepared.sizes));
    if (prepared.sizes && prepared.sizes->fillHoles)
        fillHoles(mask, largestHole(*prepared.sizes));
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
