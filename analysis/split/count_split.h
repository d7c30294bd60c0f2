#pragma once

#include "analysis/measure/intensity_plane.h"
#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/split_proposals.h"

#include <optional>
#include <string_view>
#include <vector>

namespace isletrix {

// What the seeds of a split are the maxima of: the distance to the border
// (round cells, whatever their brightness), or the brightness a recipe made
// ready (nuclei brightest in their middle, however much they overlap).
enum class SplitSeeds { Shape, Intensity };

std::optional<SplitSeeds> splitSeedsNamed(std::string_view name); // "shape", "intensity"

struct SplitChoice {
    SplitSeeds seeds = SplitSeeds::Shape;
    std::optional<double> smallestCell; // none: from the diameter, else from the picture
};

struct PlannedSplit {
    double smallestCell = 0;
    std::vector<SplitProposal> proposals;
};

// The brightness a split on intensity seeds on: the recipe's intensity,
// cells bright, smoothed over 0.12 of the typical diameter less the same
// smoothed 1.6 times wider (a difference of Gaussians: where cells overlap
// their light adds up into one broad glow, which this takes away and leaves
// each cell's own middle standing), spread over 16 bits.
IntensityPlane splitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes);

// The cuts for a picture as it would be counted, for the command line and
// the window alike. Under a recipe (`sizes`) the smallest cell and the seed
// spacing come from its diameter. Seeding on intensity needs the recipe's
// `brightness`; throws std::invalid_argument without it.
PlannedSplit planSplit(const Picture& work, const SplitChoice& choice, const std::optional<CellSizes>& sizes,
                       const IntensityPlane* brightness);

} // namespace isletrix
