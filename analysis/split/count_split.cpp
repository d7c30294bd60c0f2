#include "analysis/split/count_split.h"

#include "analysis/prepare/wide_gaussian.h"
#include "analysis/recipe/prepared_plane.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace isletrix {

std::optional<SplitSeeds> splitSeedsNamed(std::string_view name)
{
    if (name == "auto")
        return SplitSeeds::Auto;
    if (name == "shape")
        return SplitSeeds::Shape;
    if (name == "intensity")
        return SplitSeeds::Intensity;
    return std::nullopt;
}

const char* splitSeedsName(SplitSeeds seeds)
{
    switch (seeds) {
    case SplitSeeds::Shape:
        return "shape";
    case SplitSeeds::Intensity:
        return "intensity";
    case SplitSeeds::Auto:
        break;
    }
    return "auto";
}

bool splitNeedsBrightness(SplitSeeds seeds, bool recipe)
{
    return recipe && seeds != SplitSeeds::Shape;
}

namespace {

IntensityPlane planeLike(const FloatPlane& plane, int bits)
{
    IntensityPlane out;
    out.width = plane.width;
    out.height = plane.height;
    out.bits = bits;
    out.values.resize(plane.area());
    return out;
}

} // namespace

SplitBrightness splitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes)
{
    const FloatPlane intensity = brightCellsPlane(raster, rule);
    const int bits = preparedBits(raster, rule);
    const float top = float((1u << bits) - 1);
    FloatPlane plane = intensity;
    FloatPlane wider = intensity;
    const double sigma = BrightnessScale * typicalDiameter(sizes.diameter);
    wideGaussian(plane, sigma);
    wideGaussian(wider, 1.6 * sigma);
    SplitBrightness brightness{planeLike(plane, 16), planeLike(plane, bits), planeLike(plane, bits)};
    // Rounded half up: every value here is at least 0.
    const auto rounded = [](float v) { return std::uint16_t(v + 0.5f); };
    for (std::size_t i = 0; i < plane.area(); ++i) {
        brightness.level.values[i] = rounded(std::clamp(intensity.values[i], 0.0f, top));
        brightness.smoothed.values[i] = rounded(std::clamp(plane.values[i], 0.0f, top));
        plane.values[i] -= wider.values[i];
    }
    const auto [least, most] = std::minmax_element(plane.values.begin(), plane.values.end());
    const float scale = *most > *least ? 65535.0f / (*most - *least) : 0;
    for (std::size_t i = 0; i < plane.area(); ++i)
        brightness.seeds.values[i] = rounded(std::min((plane.values[i] - *least) * scale, 65535.0f));
    return brightness;
}

PlannedSplit planSplit(const Picture& work, const SplitChoice& choice, const std::optional<CellSizes>& sizes,
                       const SplitBrightness* brightness)
{
    if (choice.seeds == SplitSeeds::Intensity && !(sizes && brightness))
        throw std::invalid_argument("a split on intensity needs the cell diameter and the prepared brightness");
    const SplitAnalysis analysis(work);
    PlannedSplit planned;
    planned.smallestCell = choice.smallestCell ? *choice.smallestCell
                           : sizes             ? sizes->smallestCell()
                                               : analysis.defaultSmallestCell();
    const SplitRules rules = splitRules(planned.smallestCell, sizes ? sizes->seedSpacing() : 0);
    const auto brightnessRules = [&] {
        // Peaks closer than 0.4 of the typical diameter are one cell's:
        // the centres of two overlapping cells are farther apart.
        SplitRules onBrightness = rules;
        onBrightness.seedSpacing = 0.4 * typicalDiameter(sizes->diameter);
        return intensityRules(onBrightness);
    };
    if (choice.seeds == SplitSeeds::Intensity) {
        planned.proposals = analysis.proposals(brightnessRules(), &brightness->seeds);
    } else if (choice.seeds == SplitSeeds::Auto && sizes && brightness) {
        const double diameter = typicalDiameter(sizes->diameter);
        planned.proposals = analysis.proposalsPerRegion(rules, brightnessRules(), brightness->seeds, brightness->level,
                                                        brightness->smoothed, std::numbers::pi * diameter * diameter / 4);
    } else {
        planned.proposals = analysis.proposals(rules);
    }
    return planned;
}

} // namespace isletrix
