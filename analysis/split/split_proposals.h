#pragma once

#include "analysis/count/huge_pages.h"
#include "analysis/measure/intensity_plane.h"
#include "analysis/picture.h"
#include "analysis/split/neck_check.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace isletrix {

// A proposed cut through a white region where two round cells touch: the
// pixels that, once black, leave no 4-connected path between the two
// (within the two).
struct SplitProposal {
    std::vector<Point> pixels; // in row-major order
};

// How seeds are chosen and cuts kept.
struct SplitRules {
    // A maximum is a seed when it stands above the saddle joining it to a
    // higher one by at least leastRise (pixels of distance, or brightness)
    // and riseShare of its own height over the region's lowest pixel.
    double leastRise = 0.1;
    double riseShare = 0;
    // A seed nearer than this to a higher one of its region is dropped.
    double seedSpacing = 0;
    // A seed is dropped when its basin holds less than the disc of this
    // share of its height.
    double sliverShare = 0.5;
    // Straight cuts from notch to notch of the border where the distance
    // map left overlapping cells one piece.
    bool notches = true;
    NeckRules necks;
};

// The rules for cells from `smallestCell` pixels wide.
SplitRules splitRules(double smallestCell, double seedSpacing = 0);

// The same rules for seeds on brightness: a seed stands out by a share of
// its region's range of brightness, and the cuts follow the seeds wherever
// they fall.
SplitRules intensityRules(SplitRules rules);

// What an automatic choice of seeds weighs each region against: found in
// the picture analysed, or, where that is part of a larger one, the larger
// one's.
struct SeedChoiceContext {
    std::optional<double> background; // the brightness of the pixels of no region
    std::optional<double> cellArea;   // the typical cell's area (typicalCellArea)
    // Where given, filled with the regions (by number) that are single
    // cells: smooth, and parted by neither kind of seeds.
    std::vector<std::size_t>* singles = nullptr;
};

// The typical cell's area: the median of the single cells' areas, where a
// picture shows enough of them; else `fromDiameter`.
double typicalCellArea(std::vector<std::size_t> singleAreas, double fromDiameter);

// Where the white regions of the picture as it would be counted (framed,
// lines merged) are two or more touching round cells. Made once per picture;
// proposals for any smallest cell come from it.
class SplitAnalysis {
public:
    explicit SplitAnalysis(const Picture& work);

    // 0.6 of the radius of the largest disc inside the region that holds
    // the middle white pixel when regions go from the narrowest up (specks
    // are many but small), at least LeastDefaultCell: a cell under a third
    // as wide as a typical region is taken for a bump of a larger one.
    double defaultSmallestCell() const;

    // proposals(splitRules(smallestCell, seedSpacing)).
    std::vector<SplitProposal> proposals(double smallestCell, double seedSpacing = 0) const;
    // The Euclidean distance of every cell pixel to the nearest other pixel,
    // a seed at each maximum standing high enough above the saddle that
    // joins it to a higher one, a flood from the seeds inside each region,
    // and a cut one pixel wide where two basins meet, kept where it is a
    // neck by rules.necks; then cuts from notch to notch. In the order of
    // their first pixels.
    // With `brightness`, seeds are the maxima of the brightness instead
    // (smooth cells are brightest in their middle, however they overlap), each
    // pixel goes with the nearest seed it meets, and the cuts need not be
    // necks. Throws std::invalid_argument when it is not the picture's size.
    // `only`, where given, names the regions (in the order of their first
    // pixels, row by row) to cut; the others are left whole.
    std::vector<SplitProposal> proposals(const SplitRules& rules, const IntensityPlane* brightness = nullptr,
                                         const std::vector<bool>* only = nullptr) const;

    // Region by region, the cuts of whichever seeds, shape or brightness,
    // suit it. Brightness seeds only where the region is smooth (its `level`
    // strays from its `smoothed` self by at most a share of its brightness
    // above the background's):
    // every chromatin spot of a textured nucleus is a peak, while a smooth
    // cell peaks in its middle. There, the seeds whose cuts part it into a
    // number of pieces nearer the number of cells of `cellArea` pixels its
    // area holds; the shape's on a tie. An isolated round cell is one
    // cell's area and stays whole; a chain of blurred cells with no necks
    // between them comes apart at its peaks.
    // `seeds` is asked for only when some region may be cut on brightness.
    std::vector<SplitProposal> proposalsPerRegion(const SplitRules& byShape, const SplitRules& byBrightness,
                                                  const std::function<const IntensityPlane&()>& seeds,
                                                  const IntensityPlane& level, const IntensityPlane& smoothed,
                                                  double cellArea, const SeedChoiceContext& context = {}) const;

    // The regions, in the order of their first pixels, row by row: region r
    // is regionPixels()[regionStart(r) .. regionStart(r + 1)), picture
    // indices.
    std::size_t regionCount() const { return regionStart_.size() - 1; }
    // Its largest squared distance to the border.
    std::uint32_t regionPeak(std::size_t r) const { return regionPeak_[r]; }
    std::size_t regionStart(std::size_t r) const { return regionStart_[r]; }
    const std::vector<std::uint32_t>& regionPixels() const { return regionPixels_; }
    int width() const { return width_; }
    int height() const { return height_; }

    static constexpr double LeastDefaultCell = 4;

private:
    struct Scratch;
    using Cuts = std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>>;
    // Big pictures share the regions between two threads at this one: the
    // two halves about as many pixels.
    std::size_t middleRegion() const;
    void addNotchCuts(const SplitRules& rules, Cuts& cuts) const;
    void cutRegions(std::size_t firstRegion, std::size_t endRegion, const std::vector<bool>* only, const SplitRules& rules,
                    const IntensityPlane* brightness, Scratch& scratch, Cuts& cuts) const;


    // From this many pixels on, the regions are shared by two threads.
    static constexpr std::size_t ThreadArea = std::size_t(1) << 17;

    int width_;
    int height_;
    BigVector<std::uint32_t> distance_; // squared
    // Per pixel: bit i set when neighbour i (left, right, up, down) is a
    // cell pixel of the picture.
    BigVector<std::uint8_t> links_;
    // The cell pixels region by region (regionStart_ indexes them), and each
    // region's largest squared distance.
    std::vector<std::uint32_t> regionPixels_;
    std::vector<std::size_t> regionStart_;
    std::vector<std::uint32_t> regionPeak_;
};

// SplitAnalysis(work).proposals(smallestCell, seedSpacing).
std::vector<SplitProposal> proposeSplits(const Picture& work, double smallestCell, double seedSpacing = 0);

// SplitAnalysis(work).defaultSmallestCell().
double defaultSmallestCell(const Picture& work);

// The same of regions given by their largest squared distance to the border
// and their pixels: the regions of a picture gathered from its parts.
double defaultSmallestCellOf(std::vector<std::pair<std::uint32_t, std::size_t>> peaks);

} // namespace isletrix
