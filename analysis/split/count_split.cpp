/*
 * Plans where touching cells are cut apart, with seeds taken from their shape, their brightness or
 * whichever suits each region. SplitBrightness first turns a raster into planes: the level, the
 * level smoothed, and a difference of two blurs made only when seeds are asked for. planSplit then
 * settles the smallest cell and the seed spacing and hands the rules, with those planes where the
 * choice uses them, to a SplitAnalysis, which proposes the cuts.
 */
#include "analysis/split/count_split.h"

#include "analysis/prepare/wide_gaussian.h"
#include "analysis/recipe/prepared_plane.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    // Names match exactly, so "Auto" or an empty name gives nothing rather than a default.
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
        // Auto shares the return after the switch, which also gives a value outside the enum a
        // name.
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
    // The largest value passed, 65535, becomes 65535.5 and is cut back to 65535, so it still fits
    // 16 bits.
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

namespace {

double brightnessSigma(const CellSizes& sizes)
{
    return BrightnessScale * typicalDiameter(sizes.diameter);
}

// The Gaussian whose variance makes up the rest of the one 1.6 times wider.
double widerSigma(double sigma)
{
    // Variances of successive blurs add up: for a sigma of 2 this gives about 2.5, and 4 + 6.24 =
    // 10.24 is the square of 3.2, which is 1.6 times 2.
    return sigma * std::sqrt(1.6 * 1.6 - 1);
}

} // namespace

int SplitBrightness::brightnessReach(const CellSizes& sizes)
{
    const double sigma = brightnessSigma(sizes);
    // The second blur reads pixels the first has already spread, so the two reaches add up.
    return wideGaussianReach(sigma) + wideGaussianReach(widerSigma(sigma));
}

SplitBrightness::SplitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes,
                                 PlaneOrigin origin)
    : blurred_(brightCellsPlane(raster, rule)), sigma_(brightnessSigma(sizes)), origin_(origin)
{
    const int bits = preparedBits(raster, rule);
    const float top = float((1u << bits) - 1);
    level_ = planeLike(blurred_, bits);
    smoothed_ = planeLike(blurred_, bits);
    // The level has to be copied out here, since the next step blurs the same plane in place.
    for (std::size_t i = 0; i < blurred_.area(); ++i)
        level_.values[i] = rounded(std::clamp(blurred_.values[i], 0.0f, top));
    wideGaussian(blurred_, sigma_, origin_);
    for (std::size_t i = 0; i < blurred_.area(); ++i)
        smoothed_.values[i] = rounded(std::clamp(blurred_.values[i], 0.0f, top));
}

// Positive where a pixel outshines its wider surroundings, negative where it is dimmer, so the
// result has to be shifted before it fits unsigned samples.
FloatPlane SplitBrightness::difference() const
{
    // Blurring the blurred plane again by the Gaussian whose variance makes
    // up the rest: the intensity blurred 1.6 times wider.
    FloatPlane wider = blurred_;
    wideGaussian(wider, widerSigma(sigma_), origin_);
    FloatPlane difference(blurred_.width, blurred_.height);
    for (std::size_t i = 0; i < difference.area(); ++i)
        difference.values[i] = blurred_.values[i] - wider.values[i];
    return difference;
}

// Works the whole difference out afresh on each call and leaves the cached seeds alone. The
// rectangle has to lie within the plane; an empty one returns least at plus and most at minus
// infinity.
SeedRange SplitBrightness::differenceRange(int left, int top, int width, int height) const
{
    const FloatPlane made = difference();
    SeedRange range{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (int y = top; y < top + height; ++y) {
        const float* row = made.row(y);
        for (int x = left; x < left + width; ++x)
            range.least = std::min(range.least, row[x]), range.most = std::max(range.most, row[x]);
    }
    return range;
}

const IntensityPlane& SplitBrightness::seeds() const
{
    // Threads that ask at once wait for a single making and then share its plane. A range set
    // after that no longer changes the seeds.
    std::call_once(seedsMade_, [this] {
        const FloatPlane made = difference();
        IntensityPlane spread = planeLike(made, 16);
        // An empty plane has no least or largest element to read.
        if (made.area() > 0) {
            SeedRange range;
            if (range_) {
                range = *range_;
            } else {
                const auto [least, most] = std::minmax_element(made.values.begin(), made.values.end());
                range = {*least, *most};
            }
            // A range from -50 to 150 gives a scale of about 327.7, so a difference of 0 becomes
            // 16384. A flat plane gets scale 0 instead of a division by zero, and all its seeds
            // are 0.
            const float scale = range.most > range.least ? 65535.0f / (range.most - range.least) : 0;
            for (std::size_t i = 0; i < made.area(); ++i)
                spread.values[i] = rounded(std::min((made.values[i] - range.least) * scale, 65535.0f));
        }
        seeds_ = std::move(spread);
    });
    return seeds_;
}

SplitBrightness splitBrightness(const Raster& raster, const ThresholdRule& rule, const CellSizes& sizes)
{
    // Built straight into the caller's object: the once_flag member can be neither copied nor
    // moved, so returning a named local would not compile.
    return SplitBrightness(raster, rule, sizes);
}

double diameterCellArea(const CellSizes& sizes)
{
    const double diameter = typicalDiameter(sizes.diameter);
    return std::numbers::pi * diameter * diameter / 4;
}

PlannedSplit planSplit(const Picture& work, const SplitChoice& choice, const std::optional<CellSizes>& sizes,
                       const SplitBrightness* brightness)
{
    // Checked before the picture is analysed, so a choice that cannot be met costs no work.
    if (choice.seeds == SplitSeeds::Intensity && !(sizes && brightness))
        throw std::invalid_argument("a split on intensity needs the cell diameter and the prepared brightness");
    return planSplit(SplitAnalysis(work), choice, sizes, brightness, SeedChoiceContext{});
}

PlannedSplit planSplit(const SplitAnalysis& analysis, const SplitChoice& choice,
                       const std::optional<CellSizes>& sizes, const SplitBrightness* brightness,
                       const SeedChoiceContext& context)
{
    if (choice.seeds == SplitSeeds::Intensity && !(sizes && brightness))
        throw std::invalid_argument("a split on intensity needs the cell diameter and the prepared brightness");
    PlannedSplit planned;
    // A size given by hand wins over the recipe's, and the picture's own estimate is used only
    // when there is neither.
    planned.smallestCell = choice.smallestCell ? *choice.smallestCell
                           : sizes             ? sizes->smallestCell()
                                               : analysis.defaultSmallestCell();
    const SplitRules rules = splitRules(planned.smallestCell, sizes ? sizes->seedSpacing() : 0);
    // Reads `sizes` unchecked, so it may be called only in the branches below that have made sure
    // of it.
    const auto brightnessRules = [&] {
        // Peaks closer than 0.4 of the typical diameter are one cell's:
        // the centres of two overlapping cells are farther apart.
        SplitRules onBrightness = rules;
        // A typical diameter of 20 pixels gives a spacing of 8.
        onBrightness.seedSpacing = 0.4 * typicalDiameter(sizes->diameter);
        return intensityRules(onBrightness);
    };
    if (choice.seeds == SplitSeeds::Intensity) {
        planned.proposals = analysis.proposals(brightnessRules(), &brightness->seeds());
    } else if (choice.seeds == SplitSeeds::Auto && sizes && brightness) {
        // The seeds go in as a function, so their second blur is run only if the analysis calls
        // it; the level and smoothed planes exist already.
        planned.proposals = analysis.proposalsPerRegion(
            rules, brightnessRules(), [&]() -> const IntensityPlane& { return brightness->seeds(); },
            brightness->level(), brightness->smoothed(), diameterCellArea(*sizes), context);
    } else {
        // Reached by Shape, and by Auto when the sizes or the brightness are absent.
        planned.proposals = analysis.proposals(rules);
    }
    return planned;
}

} // namespace isletrix
