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

// Rounded half up: every value rounded here is at least 0.
std::uint16_t rounded(float v)
{
    return std::uint16_t(v + 0.5f);
}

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

SplitBrightness::SplitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes)
    : blurred_(brightCellsPlane(raster, rule)), sigma_(BrightnessScale * typicalDiameter(sizes.diameter))
{
    const int bits = preparedBits(raster, rule);
    const float top = float((1u << bits) - 1);
    level_ = planeLike(blurred_, bits);
    smoothed_ = planeLike(blurred_, bits);
    for (std::size_t i = 0; i < blurred_.area(); ++i)
        level_.values[i] = rounded(std::clamp(blurred_.values[i], 0.0f, top));
    wideGaussian(blurred_, sigma_);
    for (std::size_t i = 0; i < blurred_.area(); ++i)
        smoothed_.values[i] = rounded(std::clamp(blurred_.values[i], 0.0f, top));
}

const IntensityPlane& SplitBrightness::seeds() const
{
    std::call_once(seedsMade_, [this] {
        // Blurring the blurred plane again by the Gaussian whose variance
        // makes up the rest: the intensity blurred 1.6 times wider.
        FloatPlane wider = blurred_;
        wideGaussian(wider, sigma_ * std::sqrt(1.6 * 1.6 - 1));
        FloatPlane difference(blurred_.width, blurred_.height);
        for (std::size_t i = 0; i < difference.area(); ++i)
            difference.values[i] = blurred_.values[i] - wider.values[i];
        IntensityPlane made = planeLike(difference, 16);
        if (difference.area() > 0) {
            const auto [least, most] = std::minmax_element(difference.values.begin(), difference.values.end());
            const float scale = *most > *least ? 65535.0f / (*most - *least) : 0;
            for (std::size_t i = 0; i < difference.area(); ++i)
                made.values[i] = rounded(std::min((difference.values[i] - *least) * scale, 65535.0f));
        }
        seeds_ = std::move(made);
    });
    return seeds_;
}

SplitBrightness splitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes)
{
    return SplitBrightness(raster, rule, sizes);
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
        planned.proposals = analysis.proposals(brightnessRules(), &brightness->seeds());
    } else if (choice.seeds == SplitSeeds::Auto && sizes && brightness) {
        const double diameter = typicalDiameter(sizes->diameter);
        planned.proposals = analysis.proposalsPerRegion(
            rules, brightnessRules(), [&]() -> const IntensityPlane& { return brightness->seeds(); },
            brightness->level(), brightness->smoothed(), std::numbers::pi * diameter * diameter / 4);
    } else {
        planned.proposals = analysis.proposals(rules);
    }
    return planned;
}

} // namespace isletrix
