#include "analysis/split/count_split.h"

#include "analysis/prepare/gaussian.h"
#include "analysis/recipe/prepared_plane.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace isletrix {

std::optional<SplitSeeds> splitSeedsNamed(std::string_view name)
{
    if (name == "shape")
        return SplitSeeds::Shape;
    if (name == "intensity")
        return SplitSeeds::Intensity;
    return std::nullopt;
}

IntensityPlane splitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes)
{
    FloatPlane plane = brightCellsPlane(raster, rule);
    FloatPlane wider = plane;
    const double sigma = 0.12 * typicalDiameter(sizes.diameter);
    gaussianBlur(plane, sigma);
    gaussianBlur(wider, 1.6 * sigma);
    for (std::size_t i = 0; i < plane.area(); ++i)
        plane.values[i] -= wider.values[i];
    const auto [least, most] = std::minmax_element(plane.values.begin(), plane.values.end());
    const double scale = *most > *least ? 65535.0 / double(*most - *least) : 0;
    IntensityPlane brightness;
    brightness.width = plane.width;
    brightness.height = plane.height;
    brightness.bits = 16;
    brightness.values.resize(plane.area());
    for (std::size_t i = 0; i < plane.area(); ++i)
        brightness.values[i] = std::uint16_t(std::lround(double(plane.values[i] - *least) * scale));
    return brightness;
}

PlannedSplit planSplit(const Picture& work, const SplitChoice& choice, const std::optional<CellSizes>& sizes,
                       const IntensityPlane* brightness)
{
    if (choice.seeds == SplitSeeds::Intensity && !(sizes && brightness))
        throw std::invalid_argument("a split on intensity needs the cell diameter and the prepared brightness");
    const SplitAnalysis analysis(work);
    PlannedSplit planned;
    planned.smallestCell = choice.smallestCell ? *choice.smallestCell
                           : sizes             ? sizes->smallestCell()
                                               : analysis.defaultSmallestCell();
    SplitRules rules = splitRules(planned.smallestCell, sizes ? sizes->seedSpacing() : 0);
    if (choice.seeds == SplitSeeds::Intensity) {
        // Peaks closer than 0.4 of the typical diameter are one cell's:
        // the centres of two overlapping cells are farther apart.
        rules.seedSpacing = 0.4 * typicalDiameter(sizes->diameter);
        rules = intensityRules(rules);
        planned.proposals = analysis.proposals(rules, brightness);
    } else {
        planned.proposals = analysis.proposals(rules);
    }
    return planned;
}

} // namespace isletrix
