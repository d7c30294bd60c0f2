#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/recipe_settings.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace isletrix {

// The recipe's sizes for one picture, every step's setting worked out.
struct CellSizes {
    DiameterRange diameter;
    bool estimated = false;       // the diameter was estimated on the picture
    double backgroundRadius = 0;  // 0: background left as it is
    double smoothingSigma = 0;    // 0: not smoothed
    bool fillHoles = true;

    // Objects under the smallest cell's disc (a smaller bound for those the
    // picture's edge cuts) or over the largest one's are left out.
    CellFilter sizeFilter() const;
    // The split: no piece that cannot hold a disc of a quarter of the
    // smallest diameter (cut nuclei are flattened where they meet), and
    // seeds at least half the smallest diameter apart (bumps of one cell
    // stay together).
    double smallestCell() const { return diameter.smallest / 2; }
    double seedSpacing() const { return diameter.smallest / 2; }
};

// The filter a count applies: the user's, and under a recipe its size
// filter too.
CellFilter countFilter(const CellFilter& chosen, const std::optional<CellSizes>& sizes);

// The settings of a recipe as they apply to a picture of this diameter.
CellSizes resolveSizes(const MicrographRecipe& recipe, DiameterRange diameter, bool estimated);

// A micrograph made ready for its level: the samples the level is chosen on
// and applied to, and the rule to apply there. Without a recipe that is the
// raster itself and the rule as given; with one, a grey raster of the same
// depth, background removed and smoothed, bright cells whatever the tone, the
// brightest fraction clipped so that saturated specks cannot drag an
// automatic level.
struct PreparedMicrograph {
    std::shared_ptr<const Raster> samples;
    ThresholdRule rule;              // its `recipe` is none: it applies to `samples` as they are
    std::optional<CellSizes> sizes;  // with a recipe
};

// Throws std::invalid_argument on a raster that is not whole.
PreparedMicrograph prepareMicrograph(std::shared_ptr<const Raster> raster, const ThresholdRule& rule);

// The automatic level of the prepared samples (the rule's method and
// factor), or the rule's own level.
std::uint32_t preparedLevel(const PreparedMicrograph& prepared);

// Cells white and the rest black at `level`, holes filled under a recipe
// that asks for it (holes up to the largest cell's area).
Picture cellMask(const PreparedMicrograph& prepared, std::uint32_t level);

// All of the above at once: the picture to count, and what the count needs
// to know of the recipe.
struct RuledPicture {
    Picture picture;
    std::uint32_t level = 0;
    std::optional<CellSizes> sizes;
    std::shared_ptr<const Raster> prepared; // the samples the level was applied to
};
RuledPicture applyCellRule(std::shared_ptr<const Raster> raster, const ThresholdRule& rule);

// The typical diameter of the cells of a picture: from the sizes of the
// objects a plain first pass finds, specks left out.
DiameterRange estimateDiameter(const Raster& raster, const ThresholdRule& rule);

// A diameter D stands for the range D/2 to 2D.
DiameterRange diameterAround(double diameter);

// The typical diameter of a range: D for D/2 to 2D.
double typicalDiameter(DiameterRange range);

} // namespace isletrix
