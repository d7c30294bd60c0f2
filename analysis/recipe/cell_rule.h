#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/picture.h"
#include "analysis/prepare/background.h"
#include "analysis/raster.h"
#include "analysis/recipe/recipe_settings.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace isletrix {

// The cell diameter could not be estimated on a picture.
class DiameterUnknown : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The recipe's sizes for one picture, every step's setting worked out.
struct CellSizes {
    DiameterRange diameter;
    bool estimated = false;       // the diameter was estimated on the picture
    double backgroundRadius = 0;  // 0: background left as it is
    double smoothingSigma = 0;    // 0: not smoothed
    bool fillHoles = true;
    bool brightfield = false;     // counted on a stain's amount

    // Objects under the smallest cell's disc (an eighth of it for slivers
    // the picture's edge cuts, at least half the smallest diameter long; a
    // quarter in brightfield) or over the largest one's are left out.
    CellFilter sizeFilter() const;
    // The split: no piece that cannot hold a disc of a quarter of the
    // smallest diameter (cut nuclei are flattened where they meet), and
    // seeds at least half the smallest diameter apart (bumps of one cell
    // stay together).
    double smallestCell() const { return diameter.smallest / 2; }
    double seedSpacing() const { return diameter.smallest / 2; }
    // The diameter as the user gives it: D of `--diameter D`, which stands
    // for D/2 to 2D (the geometric mean of the range), in brightfield for
    // 0.7 D to 2D (half the largest). What is printed and tabled.
    double typical() const;
};

// The filter a count applies: the user's, and under a recipe its size
// filter too.
CellFilter countFilter(const CellFilter& chosen, const std::optional<CellSizes>& sizes);

// The settings of a recipe as they apply to a picture of this diameter.
CellSizes resolveSizes(const MicrographRecipe& recipe, DiameterRange diameter, bool estimated,
                       bool brightfield = false);

// Those of the rule's recipe when its diameter is given; none without a
// recipe or when the diameter is to be estimated.
std::optional<CellSizes> givenSizes(const std::optional<ThresholdRule>& rule);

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

// The samples a rule without a recipe reads, and the rule that reads them
// there: under a stain its amount (16-bit grey, stainRaster) and the rule
// without the stain; else the samples and the rule as they are. Throws
// std::invalid_argument for a stain on a grey raster.
struct ReadSamples {
    std::shared_ptr<const Raster> samples;
    ThresholdRule rule;
};
ReadSamples stainSeparated(std::shared_ptr<const Raster> raster, const ThresholdRule& rule);

// Throws std::invalid_argument on a raster that is not whole, and
// DiameterUnknown when the diameter is to be estimated and cannot be.
PreparedMicrograph prepareMicrograph(std::shared_ptr<const Raster> raster, const ThresholdRule& rule);

// The level of the prepared samples: the rule's own, or its method's times
// its factor. Under a recipe the automatic level (ThresholdMethod::Auto) is
// the triangle method's: in fluorescence the background is most of the
// picture, one peak, and the level stands where that peak ends, below the
// dimmest nuclei however bright a few saturated ones are (Otsu's level falls
// between those and the rest, and loses the dim ones). The objects are then
// thresholded again in their own surroundings (cellMask). In brightfield the
// stain tints the tissue around the nuclei too, no peak of its own: there
// it is Otsu's.
std::uint32_t preparedLevel(const PreparedMicrograph& prepared);

// The steps of the above, for a picture prepared in parts (see
// analysis/tiles/recipe_tiles.h).
// The bright-cells plane (brightCellsPlane) with its background removed and
// smoothed; a plane that is part of a picture (at `origin`) is prepared as
// the whole picture would be wherever it lies preparingReach inside the
// part's cut edges.
void prepareBrightPlane(FloatPlane& plane, const CellSizes& sizes, PlaneOrigin origin = {});
int preparingReach(const CellSizes& sizes);
// The rule that applies to the prepared samples as they are.
ThresholdRule preparedRule(const ThresholdRule& rule);
// The rule, method chosen, whose level the prepared samples' histogram gives.
ThresholdRule levelRule(const ThresholdRule& prepared, const std::optional<CellSizes>& sizes);
// What cellMask refines each object with, and the largest hole it fills.
double objectMargin(const CellSizes& sizes);
double objectParting(const CellSizes& sizes);
std::int64_t largestHole(const CellSizes& sizes);

// The area of a disc, in whole pixels.
std::int64_t discArea(double diameter);

// Cells white and the rest black at `level`; under a recipe each object
// then thresholded again in its own surroundings (refineObjectLevels, a
// typical diameter around it), and holes filled where the recipe asks for
// it (holes up to the largest cell's area).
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
// objects a plain first pass finds, specks left out (see
// estimateDiameterOf). Nothing it could measure: none.
std::optional<DiameterRange> estimateDiameter(const Raster& raster, const ThresholdRule& rule);

// The diameter `--diameter auto` counts with: estimateDiameter's, then
// measured again on the objects the recipe finds with it. The rule's recipe
// settings (background, smoothing, holes) apply; its diameter is not looked
// at. None where the picture shows too few objects.
std::optional<DiameterRange> estimateCellDiameter(const Raster& raster, const ThresholdRule& rule);

// The typical diameter of the white objects of `mask` that the edge does not
// cut, specks left out. Each object's diameter is that of the disc of its
// area; in fluorescence at most 1.3 times its widest inscribed disc, so
// that a chain of touching cells measures as one of them. Of those, the
// median of the objects not far below the size most of the objects' area is
// in. None when fewer than LeastMeasured objects could be measured.
std::optional<DiameterRange> estimateDiameterOf(Picture mask, bool brightfield);
inline constexpr int LeastMeasured = 3;

// A diameter D stands for the range D/2 to 2D; in brightfield 0.7 D to 2D:
// there the stain's grain breaks pale nuclei and tissue into specks up to
// more than half a nucleus across.
DiameterRange diameterAround(double diameter, bool brightfield = false);

// The typical diameter of a range: D for D/2 to 2D.
double typicalDiameter(DiameterRange range);

} // namespace isletrix
