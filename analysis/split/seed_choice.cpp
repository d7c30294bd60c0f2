// The split's seeds chosen region by region: by shape or by brightness.
#include "analysis/split/pixel_links.h"
#include "analysis/split/split_proposals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace isletrix {

namespace {

constexpr std::uint32_t NoRegion = std::numeric_limits<std::uint32_t>::max();

bool firstPixelFirst(const SplitProposal& a, const SplitProposal& b)
{
    return std::make_pair(a.pixels.front().Y, a.pixels.front().X) < std::make_pair(b.pixels.front().Y, b.pixels.front().X);
}

// A region is smooth when its grain is at most this share of its
// brightness: measured on the development pictures, textured nuclei from
// 0.08 up (most above 0.1), smooth cells mostly below 0.05.
constexpr double SmoothGrain = 0.07;

// Overlapping cells share their area: a region of touching smooth cells
// holds about this many times as many cells as its area over one cell's.
constexpr double OverlapShare = 1.2;

// Single cells the picture shows before the typical cell's area is theirs.
constexpr std::size_t LeastSingles = 5;

} // namespace

double typicalCellArea(std::vector<std::size_t> singleAreas, double fromDiameter)
{
    if (singleAreas.size() < LeastSingles)
        return fromDiameter;
    std::nth_element(singleAreas.begin(), singleAreas.begin() + std::ptrdiff_t(singleAreas.size() / 2),
                     singleAreas.end());
    return double(singleAreas[singleAreas.size() / 2]);
}

std::vector<SplitProposal> SplitAnalysis::proposalsPerRegion(const SplitRules& byShape, const SplitRules& byBrightness,
                                                             const std::function<const IntensityPlane&()>& seeds,
                                                             const IntensityPlane& level, const IntensityPlane& smoothed,
                                                             double cellArea, const SeedChoiceContext& context) const
{
    for (const IntensityPlane* plane : {&level, &smoothed})
        if (plane->width != width_ || plane->height != height_)
            throw std::invalid_argument("the brightness to split on is not the picture's size");
    std::vector<SplitProposal> shape = proposals(byShape);
    const auto width = std::uint32_t(width_);
    const std::size_t regions = regionStart_.size() - 1;

    // Each region's grain, the spread of its pixels about their smoothed
    // selves, against its brightness above the background's (the pixels of
    // no region); the grain only well inside the region, where the border's
    // own step does not count.
    std::vector<double> grainShare(regions, 0);
    double regionsLevel = 0, allLevel = 0;
    for (const std::uint16_t v : level.values)
        allLevel += v;
    std::vector<double> regionLevel(regions, 0);
    for (std::size_t r = 0; r < regions; ++r) {
        double sumLevel = 0, sumGrain = 0, sumGrain2 = 0;
        std::size_t inner = 0;
        for (std::size_t i = regionStart_[r]; i < regionStart_[r + 1]; ++i) {
            const std::uint32_t p = regionPixels_[i];
            sumLevel += level.values[p];
            if (distance_[p] > 4) {
                const double grain = double(level.values[p]) - double(smoothed.values[p]);
                sumGrain += grain;
                sumGrain2 += grain * grain;
                ++inner;
            }
        }
        regionsLevel += sumLevel;
        regionLevel[r] = sumLevel / double(regionStart_[r + 1] - regionStart_[r]);
        const double mean = inner ? sumGrain / double(inner) : 0;
        grainShare[r] = inner ? std::sqrt(std::max(0.0, sumGrain2 / double(inner) - mean * mean))
                              : std::numeric_limits<double>::infinity();
    }
    const std::size_t outside = distance_.size() - regionPixels_.size();
    const double background =
        context.background ? *context.background : outside ? (allLevel - regionsLevel) / double(outside) : 0;

    // The leastPiece below: only a smooth region that could hold two such
    // pieces is worth seeding on brightness.
    const double leastPiece = cellArea / 4;
    std::vector<bool> smooth(regions, false), candidate(regions, false);
    bool anyCandidate = false;
    for (std::size_t r = 0; r < regions; ++r) {
        const double contrast = regionLevel[r] - background;
        smooth[r] = contrast > 0 && grainShare[r] <= SmoothGrain * contrast;
        candidate[r] = smooth[r] && double(regionStart_[r + 1] - regionStart_[r]) >= 2 * leastPiece;
        anyCandidate = anyCandidate || candidate[r];
    }
    // Each pixel's region, made when first asked for.
    std::vector<std::uint32_t> regionOf;
    const auto regionOfPixel = [&](Point at) {
        if (regionOf.empty()) {
            regionOf.assign(distance_.size(), NoRegion);
            for (std::size_t r = 0; r < regions; ++r)
                for (std::size_t i = regionStart_[r]; i < regionStart_[r + 1]; ++i)
                    regionOf[regionPixels_[i]] = std::uint32_t(r);
        }
        return regionOf[std::size_t(at.Y) * width + std::size_t(at.X)];
    };
    // Without cuts on brightness every smooth region that shape leaves
    // whole is a single cell.
    const auto shapeSingles = [&] {
        if (!context.singles)
            return;
        std::vector<bool> cut(regions, false);
        for (const SplitProposal& p : shape)
            if (const std::uint32_t r = regionOfPixel(p.pixels.front()); r != NoRegion)
                cut[r] = true;
        for (std::size_t r = 0; r < regions; ++r)
            if (smooth[r] && !cut[r])
                context.singles->push_back(r);
    };
    if (!anyCandidate) {
        shapeSingles();
        return shape;
    }
    std::vector<SplitProposal> bright = proposals(byBrightness, &seeds(), &candidate);
    if (bright.empty()) {
        shapeSingles();
        return shape;
    }

    const auto regionOfProposal = [&](const SplitProposal& p) { return regionOfPixel(p.pixels.front()); };

    // The pieces a region falls into once its cuts are black: those large
    // enough to be a cell's, not the slivers cuts close in.
    std::vector<std::uint8_t> marks(distance_.size(), 0);
    constexpr std::uint8_t OnCut = 1, Reached = 2;
    std::vector<std::uint32_t> queue;
    const auto pieces = [&](std::uint32_t region, const std::vector<const SplitProposal*>& cuts) {
        for (const SplitProposal* cut : cuts)
            for (const Point at : cut->pixels)
                marks[std::size_t(at.Y) * width + std::size_t(at.X)] |= OnCut;
        int found = 0;
        for (std::size_t i = regionStart_[region]; i < regionStart_[region + 1]; ++i) {
            const std::uint32_t start = regionPixels_[i];
            if (marks[start])
                continue;
            marks[start] |= Reached;
            queue.assign(1, start);
            for (std::size_t next = 0; next < queue.size(); ++next)
                forLinked(queue[next], links_[queue[next]], width, [&](std::uint32_t q) {
                    if (!marks[q]) {
                        marks[q] |= Reached;
                        queue.push_back(q);
                    }
                });
            found += double(queue.size()) >= leastPiece;
        }
        for (std::size_t i = regionStart_[region]; i < regionStart_[region + 1]; ++i)
            marks[regionPixels_[i]] = 0;
        return std::max(found, 1);
    };

    // Each region's cuts of either kind.
    std::vector<std::vector<const SplitProposal*>> shapeCuts(regions), brightCuts(regions);
    for (const SplitProposal& p : shape)
        if (const std::uint32_t r = regionOfProposal(p); r != NoRegion)
            shapeCuts[r].push_back(&p);
    for (const SplitProposal& p : bright)
        if (const std::uint32_t r = regionOfProposal(p); r != NoRegion)
            brightCuts[r].push_back(&p);

    // The typical cell's area, where the picture shows it: the median of
    // the regions neither kind of seed parts, single cells; else the
    // diameter's.
    std::vector<std::size_t> singles;
    for (std::size_t r = 0; r < regions; ++r)
        if (smooth[r] && shapeCuts[r].empty() && brightCuts[r].empty()) {
            singles.push_back(regionStart_[r + 1] - regionStart_[r]);
            if (context.singles)
                context.singles->push_back(r);
        }
    cellArea = context.cellArea ? *context.cellArea : typicalCellArea(std::move(singles), cellArea);
    std::vector<SplitProposal> chosen;
    for (std::size_t r = 0; r < regions; ++r) {
        bool byBright = false;
        if (smooth[r] && !brightCuts[r].empty()) {
            // How many cells of the typical size the region's area holds;
            // the shape keeps the region whenever it is as close.
            const double cells = OverlapShare * double(regionStart_[r + 1] - regionStart_[r]) / cellArea;
            const int fromShape = pieces(std::uint32_t(r), shapeCuts[r]);
            const int fromBright = pieces(std::uint32_t(r), brightCuts[r]);
            byBright = std::abs(double(fromBright) - cells) < std::abs(double(fromShape) - cells);
        }
        for (const SplitProposal* p : byBright ? brightCuts[r] : shapeCuts[r])
            chosen.push_back(*p);
    }
    std::sort(chosen.begin(), chosen.end(), firstPixelFirst);
    return chosen;
}

} // namespace isletrix
