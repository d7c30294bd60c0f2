#pragma once

#include "analysis/measure/intensity_plane.h"
#include "analysis/prepare/float_plane.h"
#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/split_proposals.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace isletrix {

// What the seeds of a split are the maxima of: the distance to the border
// (round cells, whatever their brightness), or the brightness a recipe made
// ready (nuclei brightest in their middle, however much they overlap); or,
// automatically, whichever suits each region (shape without a recipe, which
// has no brightness).
enum class SplitSeeds { Auto, Shape, Intensity };

std::optional<SplitSeeds> splitSeedsNamed(std::string_view name); // "auto", "shape", "intensity"
const char* splitSeedsName(SplitSeeds seeds);

// Whether a split with these seeds under this rule reads the brightness.
bool splitNeedsBrightness(SplitSeeds seeds, bool recipe);

struct SplitChoice {
    SplitSeeds seeds = SplitSeeds::Auto;
    std::optional<double> smallestCell; // none: from the diameter, else from the picture
};

struct PlannedSplit {
    double smallestCell = 0;
    std::vector<SplitProposal> proposals;
};

// The recipe's brightness as a split reads it: made once per picture, tone
// and diameter, and read from several threads alike.
// The least and largest of the difference of Gaussians the seeds spread
// over 16 bits.
struct SeedRange {
    float least = 0;
    float most = 0;
};

class SplitBrightness {
public:
    // Of a raster that is part of a picture (at `origin`), the planes are
    // the whole picture's at every pixel brightnessReach inside its cut
    // edges; the seeds then need the whole picture's range (useSeedRange).
    SplitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes, PlaneOrigin origin = {});
    static int brightnessReach(const CellSizes& sizes);

    // The range of the difference of Gaussians over columns [left, left +
    // width) of rows [top, top + height); and the range the seeds are spread
    // by, before they are first asked for (by default their own).
    SeedRange differenceRange(int left, int top, int width, int height) const;
    void useSeedRange(SeedRange range) { range_ = range; }

    // The intensity itself, cells bright, and the same smoothed over
    // BrightnessScale of the typical diameter: how far a cell's pixels stray
    // from their smoothed selves against its brightness tells textured
    // nuclei, whose every chromatin spot is a peak, from smooth cells, whose
    // peaks are their middles.
    const IntensityPlane& level() const { return level_; }
    const IntensityPlane& smoothed() const { return smoothed_; }

    // What a split on intensity seeds on: the smoothed intensity less the
    // same smoothed 1.6 times wider (a difference of Gaussians: where cells
    // overlap their light adds up into one broad glow, which this takes away
    // and leaves each cell's own middle standing), spread over 16 bits. Made
    // when first asked for: a picture of textured nuclei never needs it.
    const IntensityPlane& seeds() const;

private:
    FloatPlane difference() const;

    FloatPlane blurred_; // the intensity at BrightnessScale, unrounded
    double sigma_ = 0;
    PlaneOrigin origin_;
    std::optional<SeedRange> range_;
    IntensityPlane level_;
    IntensityPlane smoothed_;
    mutable std::once_flag seedsMade_;
    mutable IntensityPlane seeds_;
};
SplitBrightness splitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes);
inline constexpr double BrightnessScale = 0.1;

// The cuts for a picture as it would be counted, for the command line and
// the window alike. Under a recipe (`sizes`) the smallest cell and the seed
// spacing come from its diameter. Seeding on intensity needs the recipe's
// `brightness`; throws std::invalid_argument without it. Automatic seeds
// without them are the shape's.
PlannedSplit planSplit(const Picture& work, const SplitChoice& choice, const std::optional<CellSizes>& sizes,
                       const SplitBrightness* brightness);

// The same on a picture analysed, which may be part of a larger one: what
// automatic seeds weigh a region against is then the larger one's.
PlannedSplit planSplit(const SplitAnalysis& analysis, const SplitChoice& choice,
                       const std::optional<CellSizes>& sizes, const SplitBrightness* brightness,
                       const SeedChoiceContext& context);

// The typical cell's area automatic seeds take without a picture's single
// cells to go by.
double diameterCellArea(const CellSizes& sizes);

// Whether a split with this choice weighs regions against the background.
inline bool splitWeighsBackground(const SplitChoice& choice, bool recipe)
{
    return recipe && choice.seeds == SplitSeeds::Auto;
}

} // namespace isletrix
