#include "analysis/split/split_proposals.h"

#include "analysis/count/row_halves.h"
#include "analysis/split/distance_map.h"
#include "analysis/split/neck_check.h"
#include "analysis/split/notch_cuts.h"
#include "analysis/split/pixel_links.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace isletrix {

namespace {

constexpr std::uint32_t None = 0xFFFFFFFF;

// Union-find over picture pixels; a region's pixels lie close together, so
// working through one region at a time keeps to a small part of the tables.
class Components {
public:
    explicit Components(std::size_t size) : parent_(size, None) {}
    bool reached(std::uint32_t p) const { return parent_[p] != None; }
    void start(std::uint32_t p) { parent_[p] = p; }
    void forget(std::uint32_t p) { parent_[p] = None; }
    std::uint32_t find(std::uint32_t p)
    {
        while (parent_[p] != p) {
            parent_[p] = parent_[parent_[p]];
            p = parent_[p];
        }
        return p;
    }
    void join(std::uint32_t child, std::uint32_t root) { parent_[child] = root; }

    // The roots of p's reached neighbours, without repeats.
    int neighbourRoots(std::uint32_t p, std::uint8_t links, std::uint32_t width, std::uint32_t* roots)
    {
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            if (!((links >> i) & 1))
                continue;
            const std::uint32_t q = neighbour(p, i, width);
            if (!reached(q))
                continue;
            const std::uint32_t root = find(q);
            if (std::find(roots, roots + n, root) == roots + n)
                roots[n++] = root;
        }
        return n;
    }

private:
    BigVector<std::uint32_t> parent_;
};

} // namespace

struct SplitAnalysis::Scratch {
    explicit Scratch(std::size_t size) : components(size), seed(size, 0) {}
    Components components;
    // Per pixel: a seed (1), on a cut (2), reached from a seed past the
    // cuts (4).
    BigVector<std::uint8_t> seed;
};

SplitAnalysis::SplitAnalysis(const Picture& work) : width_(work.width()), height_(work.height())
{
    BigVector<std::uint8_t> inside(work.area()); // every pixel written below
    const Color* pixels = work.data();
    for (std::size_t i = 0; i < inside.size(); ++i)
        inside[i] = pixels[i] == CellColor;
    distance_ = squaredDistanceMap(inside.data(), width_, height_);

    // Row by row without branches, so that the compiler can take many
    // pixels at once; the first and last columns and rows see nothing beyond.
    links_.resize(inside.size()); // every pixel written below
    const auto w = std::size_t(width_);
    const std::vector<std::uint8_t> none(w, 0);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* here = inside.data() + std::size_t(y) * w;
        const std::uint8_t* above = y > 0 ? here - w : none.data();
        const std::uint8_t* below = y + 1 < height_ ? here + w : none.data();
        std::uint8_t* out = links_.data() + std::size_t(y) * w;
        for (std::size_t x = 1; x + 1 < w; ++x)
            out[x] = std::uint8_t((here[x - 1] | here[x + 1] << 1 | above[x] << 2 | below[x] << 3) * here[x]);
        for (const std::size_t x : {std::size_t(0), w - 1}) {
            if (x >= w)
                continue;
            out[x] = std::uint8_t(((x > 0 && here[x - 1]) | (x + 1 < w && here[x + 1]) << 1 | above[x] << 2
                                   | below[x] << 3) * here[x]);
        }
    }

    // The regions, each filled from its first pixel; a filled pixel is
    // marked in its links while the filling lasts.
    constexpr std::uint8_t Reached = 0x80;
    for (std::size_t start = 0; start < inside.size(); ++start) {
        if (!inside[start] || (links_[start] & Reached))
            continue;
        regionStart_.push_back(regionPixels_.size());
        std::uint32_t peak = 0;
        links_[start] |= Reached;
        regionPixels_.push_back(std::uint32_t(start));
        for (std::size_t next = regionStart_.back(); next < regionPixels_.size(); ++next) {
            const std::uint32_t p = regionPixels_[next];
            peak = std::max(peak, distance_[p]);
            for (int i = 0; i < 4; ++i) {
                if (!((links_[p] >> i) & 1))
                    continue;
                const std::uint32_t q = neighbour(p, i, std::uint32_t(width_));
                if (!(links_[q] & Reached)) {
                    links_[q] |= Reached;
                    regionPixels_.push_back(q);
                }
            }
        }
        regionPeak_.push_back(peak);
    }
    regionStart_.push_back(regionPixels_.size());
    for (const std::uint32_t p : regionPixels_)
        links_[p] &= ~Reached;
}

double SplitAnalysis::defaultSmallestCell() const
{
    std::vector<std::pair<std::uint32_t, std::size_t>> peaks; // squared radius, pixels
    for (std::size_t r = 0; r + 1 < regionStart_.size(); ++r)
        peaks.emplace_back(regionPeak_[r], regionStart_[r + 1] - regionStart_[r]);
    return defaultSmallestCellOf(std::move(peaks));
}

double defaultSmallestCellOf(std::vector<std::pair<std::uint32_t, std::size_t>> peaks)
{
    // The region holding the middle white pixel, taking regions from the
    // narrowest up: specks, however many, hold few pixels and cannot pull
    // it down to their size.
    std::sort(peaks.begin(), peaks.end());
    std::size_t all = 0;
    for (const auto& [peak, pixels] : peaks)
        all += pixels;
    const std::size_t middle = all / 2;
    std::size_t seen = 0;
    for (const auto& [peak, pixels] : peaks) {
        seen += pixels;
        if (seen > middle)
            return std::max(SplitAnalysis::LeastDefaultCell, 0.6 * std::sqrt(double(peak)));
    }
    return SplitAnalysis::LeastDefaultCell;
}

// The cuts of regions [firstRegion, endRegion), by the pair of basins they
// part. Works on the regions' own pixels only, so two calls on different
// regions may run side by side.
void SplitAnalysis::cutRegions(std::size_t firstRegion, std::size_t endRegion, const std::vector<bool>* only, const SplitRules& rules,
                               const IntensityPlane* brightness, Scratch& scratch, Cuts& cuts) const
{
    const auto width = std::uint32_t(width_);
    Components& components = scratch.components;
    BigVector<std::uint8_t>& seed = scratch.seed;
    std::vector<std::uint32_t> order, counts, queue;
    std::unordered_map<std::uint32_t, std::uint32_t> basinArea;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byRoot;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> keptBySquare;
    std::uint32_t roots[4];
    // What the seeds are the maxima of: the distance to the border in
    // pixels, or the brightness.
    const auto height = [&](std::uint32_t p) {
        return brightness ? double(brightness->values[p]) : std::sqrt(double(distance_[p]));
    };
    for (std::size_t region = firstRegion; region < endRegion; ++region) {
        if (only && !(*only)[region])
            continue;
        const std::uint32_t* first = regionPixels_.data() + regionStart_[region];
        const std::uint32_t* last = regionPixels_.data() + regionStart_[region + 1];
        // A region whose largest disc is below the smallest piece's cannot
        // hold two pieces.
        if (std::sqrt(double(regionPeak_[region])) < rules.necks.smallestRadius || last - first < 2)
            continue;
        if (brightness) {
            // Brightest first.
            order.assign(first, last);
            std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return brightness->values[a] != brightness->values[b] ? brightness->values[a] > brightness->values[b]
                                                                      : a < b;
            });
        } else {
            // Farthest from the border first: a counting sort on the distance.
            counts.assign(std::size_t(regionPeak_[region]) + 2, 0);
            for (const std::uint32_t* p = first; p != last; ++p)
                ++counts[regionPeak_[region] - distance_[*p] + 1];
            for (std::size_t d = 1; d < counts.size(); ++d)
                counts[d] += counts[d - 1];
            order.resize(std::size_t(last - first));
            for (const std::uint32_t* p = first; p != last; ++p)
                order[counts[regionPeak_[region] - distance_[*p]]++] = *p;
        }

        // Flooding from the maxima down: where components meet, the one of
        // the lower peak ends there, and its peak is a seed when it stood
        // high enough above that level (leastRise, and riseShare of its
        // height over the region's lowest pixel). The highest never ends.
        const double low = height(order.back());
        int seeds = 0;
        for (const std::uint32_t p : order) {
            const int n = components.neighbourRoots(p, links_[p], width, roots);
            components.start(p);
            if (n == 0) {
                seed[p] = 1;
                ++seeds;
                continue;
            }
            if (n == 1) {
                components.join(p, roots[0]);
                continue;
            }
            std::uint32_t highest = roots[0];
            for (int i = 1; i < n; ++i)
                if (height(roots[i]) > height(highest))
                    highest = roots[i];
            const double level = height(p);
            for (int i = 0; i < n; ++i) {
                if (roots[i] == highest)
                    continue;
                const double peak = height(roots[i]);
                if (seed[roots[i]] && peak - level < std::max(rules.leastRise, rules.riseShare * (peak - low))) {
                    seed[roots[i]] = 0;
                    --seeds;
                }
                components.join(roots[i], highest);
            }
            components.join(p, highest);
        }
        for (const std::uint32_t p : order)
            components.forget(p);
        // Seeds closer than the spacing to a higher one are bumps of the
        // same cell. `order` runs from the highest down.
        if (rules.seedSpacing > 0 && seeds >= 2) {
            // The seeds kept so far in squares of whole pixels at least as
            // wide as the spacing: a seed only looks at the nine squares
            // around its own. Whole numbers, so that every seed within the
            // spacing is found wherever the squares fall.
            const double seedSpacing = rules.seedSpacing;
            const double spacing2 = seedSpacing * seedSpacing;
            const auto side = std::uint32_t(std::max(1.0, std::ceil(seedSpacing)));
            const auto square = [](std::uint32_t column, std::uint32_t row) {
                return std::uint64_t(column) << 32 | row;
            };
            keptBySquare.clear();
            for (const std::uint32_t p : order) {
                if (!seed[p])
                    continue;
                const double x = double(p % width), y = double(p / width);
                const std::uint32_t column = p % width / side, row = p / width / side;
                bool crowded = false;
                for (int dx = -1; dx <= 1 && !crowded; ++dx)
                    for (int dy = -1; dy <= 1 && !crowded; ++dy) {
                        if ((dx < 0 && column == 0) || (dy < 0 && row == 0))
                            continue;
                        const auto found = keptBySquare.find(square(std::uint32_t(int(column) + dx), std::uint32_t(int(row) + dy)));
                        if (found == keptBySquare.end())
                            continue;
                        crowded = std::any_of(found->second.begin(), found->second.end(), [&](std::uint32_t q) {
                            const double ex = double(q % width) - x, ey = double(q / width) - y;
                            return ex * ex + ey * ey < spacing2;
                        });
                    }
                if (crowded) {
                    seed[p] = 0;
                    --seeds;
                } else {
                    keptBySquare[square(column, row)].push_back(p);
                }
            }
        }
        if (seeds < 2) {
            for (const std::uint32_t p : order)
                seed[p] = 0;
            continue;
        }

        // Flooding again from the seeds only: a pixel goes with the seeded
        // component it meets whose seed's disc reaches farthest past it
        // (the largest r^2 - d^2: where two round cells overlap, the line
        // through the two points where their borders cross), else with the
        // highest; components without a seed follow it, two with seeds
        // never join.
        // On brightness, simply the nearest seed.
        const auto reach = [&](std::uint32_t p, std::uint32_t root) {
            return (brightness ? 0.0 : double(distance_[root])) - squaredGap(p, root, width);
        };
        const auto flood = [&] {
            for (const std::uint32_t p : order) {
                const int n = components.neighbourRoots(p, links_[p], width, roots);
                components.start(p);
                std::uint32_t into = None;
                for (int i = 0; i < n; ++i) {
                    const bool better = into == None || (seed[roots[i]] && !seed[into])
                        || (seed[roots[i]] && seed[into] && reach(p, roots[i]) > reach(p, into))
                        || (!seed[roots[i]] && !seed[into] && height(roots[i]) > height(into));
                    if (better)
                        into = roots[i];
                }
                if (into == None)
                    continue;
                components.join(p, into);
                for (int i = 0; i < n; ++i)
                    if (roots[i] != into && !seed[roots[i]])
                        components.join(roots[i], into);
            }
            // Each pixel's basin is its component's root from here on.
            for (const std::uint32_t p : order)
                components.find(p);
        };
        // A seed whose basin could not hold a good part of its disc, or
        // not a disc of the smallest piece, is where round cells meet (the
        // distance map peaks in the sliver between three of them) or a bump:
        // it goes, and its pixels go to the seeds around it.
        for (;;) {
            flood();
            basinArea.clear();
            for (const std::uint32_t p : order)
                ++basinArea[components.find(p)];
            // Seeds go while more than one is left: looked at in the order
            // of their pixels, so that where the picture lies (a part of a
            // larger one) changes nothing.
            byRoot.assign(basinArea.begin(), basinArea.end());
            std::sort(byRoot.begin(), byRoot.end());
            bool dropped = false;
            for (const auto& [root, area] : byRoot) {
                const Basin basin{std::sqrt(double(distance_[root])), double(area)};
                if (seed[root] && seeds > 1
                    && ((!brightness && basin.sliver(rules.sliverShare)) || basin.held() < rules.necks.smallestRadius)) {
                    seed[root] = 0;
                    --seeds;
                    dropped = true;
                }
            }
            if (!dropped || seeds < 2)
                break;
            for (const std::uint32_t p : order)
                components.forget(p);
        }
        if (seeds < 2) {
            for (const std::uint32_t p : order) {
                components.forget(p);
                seed[p] = 0;
            }
            continue;
        }

        // Where basins a < b touch, a's pixels next to b are the cut: one
        // pixel wide, and every step from a to b passes through it.
        Cuts regionCuts;
        for (const std::uint32_t p : order) {
            for (int i = 0; i < 4; ++i) {
                if (!((links_[p] >> i) & 1))
                    continue;
                const std::uint32_t q = neighbour(p, i, width);
                const std::uint32_t a = components.find(p), b = components.find(q);
                if (b > a) {
                    std::vector<std::uint32_t>& cut = regionCuts[{a, b}];
                    if (cut.empty() || cut.back() != p)
                        cut.push_back(p);
                }
            }
        }
        // Only the cuts that are necks between round cells stay.
        std::vector<std::uint32_t> basinRoots;
        for (const auto& [pair, pixels] : regionCuts)
            basinRoots.insert(basinRoots.end(), {pair.first, pair.second});
        std::sort(basinRoots.begin(), basinRoots.end());
        basinRoots.erase(std::unique(basinRoots.begin(), basinRoots.end()), basinRoots.end());
        const auto basinOf = [&](std::uint32_t root) {
            return int(std::lower_bound(basinRoots.begin(), basinRoots.end(), root) - basinRoots.begin());
        };
        // The areas are those of the last flood.
        std::vector<Basin> basins;
        for (const std::uint32_t root : basinRoots)
            basins.push_back({std::sqrt(double(distance_[root])), double(basinArea.at(root))});
        std::vector<BasinCut> basinCuts;
        for (auto& [pair, pixels] : regionCuts)
            basinCuts.push_back({basinOf(pair.first), basinOf(pair.second), std::move(pixels)});
        const WhiteMask mask{distance_.data(), width_, height_};
        std::vector<BasinCut> kept = keepNecks(std::move(basins), std::move(basinCuts), mask, rules.necks);
        // Cuts of different pairs may close in a few pixels between them
        // (where they run diagonally, or meet): a pocket the cuts leave
        // apart from every seed, too small for the smallest piece, goes with
        // a cut next to it rather than stay a cell of its own. (A seed may
        // lie on a cut itself: its basin, as large as a cell, stays.)
        constexpr std::uint8_t OnCut = 2, Reached = 4;
        const double smallestArea = M_PI * rules.necks.smallestRadius * rules.necks.smallestRadius;
        std::unordered_map<std::uint32_t, std::size_t> cutOf;
        for (std::size_t k = 0; k < kept.size(); ++k)
            for (const std::uint32_t p : kept[k].pixels) {
                seed[p] |= OnCut;
                cutOf.emplace(p, k);
            }
        if (!kept.empty()) {
            const auto spread = [&](std::uint32_t from, std::size_t* into) {
                queue.assign(1, from);
                seed[from] |= Reached;
                for (std::size_t next = 0; next < queue.size(); ++next)
                    forLinked(queue[next], links_[queue[next]], width, [&](std::uint32_t q) {
                        if (seed[q] & OnCut) {
                            if (into && *into == None)
                                *into = cutOf.at(q);
                        } else if (!(seed[q] & Reached)) {
                            seed[q] |= Reached;
                            queue.push_back(q);
                        }
                    });
            };
            for (const std::uint32_t root : basinRoots)
                if (!(seed[root] & (OnCut | Reached)))
                    spread(root, nullptr);
            for (const std::uint32_t p : order) {
                if (seed[p] & (OnCut | Reached))
                    continue;
                std::size_t into = None;
                spread(p, &into);
                if (into == None || double(queue.size()) >= smallestArea)
                    continue;
                kept[into].pixels.insert(kept[into].pixels.end(), queue.begin(), queue.end());
            }
        }
        for (BasinCut& cut : kept)
            cuts[{basinRoots[std::size_t(cut.a)], basinRoots[std::size_t(cut.b)]}] = std::move(cut.pixels);
        for (const std::uint32_t p : order) {
            components.forget(p);
            seed[p] = 0;
        }
    }

}

SplitRules splitRules(double smallestCell, double seedSpacing)
{
    SplitRules rules;
    rules.seedSpacing = seedSpacing;
    rules.necks.smallestRadius = smallestCell / 2;
    return rules;
}

SplitRules intensityRules(SplitRules rules)
{
    rules.leastRise = 1;
    rules.riseShare = 0.05;
    rules.necks.longestNeck = std::numeric_limits<double>::infinity();
    rules.necks.notchShare = 0;
    return rules;
}

std::vector<SplitProposal> SplitAnalysis::proposals(double smallestCell, double seedSpacing) const
{
    return proposals(splitRules(smallestCell, seedSpacing));
}

std::vector<SplitProposal> SplitAnalysis::proposals(const SplitRules& rules, const IntensityPlane* brightness,
                                                   const std::vector<bool>* only) const
{
    if (brightness && (brightness->width != width_ || brightness->height != height_))
        throw std::invalid_argument("the brightness to split on is not the picture's size");
    const auto width = std::uint32_t(width_);
    Scratch scratch(distance_.size());
    // Big pictures: the regions in two halves of about as many pixels, one
    // on another thread.
    const std::size_t regions = regionStart_.size() - 1;
    const std::size_t middle = middleRegion();
    Cuts cuts, lowerCuts;
    inTwoHalves(distance_.size() >= ThreadArea && regions > 1, int(regions), int(middle), [&](int first, int end) {
        cutRegions(std::size_t(first), std::size_t(end), only, rules, brightness, scratch, first == 0 ? cuts : lowerCuts);
    });
    cuts.merge(lowerCuts);
    if (!brightness && rules.notches)
        addNotchCuts(rules, cuts);

    std::vector<SplitProposal> proposals;
    proposals.reserve(cuts.size());
    for (auto& [pair, pixels] : cuts) {
        std::sort(pixels.begin(), pixels.end());
        pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
        SplitProposal proposal;
        proposal.pixels.reserve(pixels.size());
        for (const std::uint32_t i : pixels)
            proposal.pixels.push_back(Point{int(i % width), int(i / width)});
        proposals.push_back(std::move(proposal));
    }
    std::sort(proposals.begin(), proposals.end(), [](const SplitProposal& a, const SplitProposal& b) {
        return std::make_pair(a.pixels.front().Y, a.pixels.front().X)
             < std::make_pair(b.pixels.front().Y, b.pixels.front().X);
    });
    return proposals;
}

std::size_t SplitAnalysis::middleRegion() const
{
    const std::size_t regions = regionStart_.size() - 1;
    if (regions <= 1)
        return regions;
    return std::size_t(std::upper_bound(regionStart_.begin(), regionStart_.end() - 1, regionPixels_.size() / 2)
                       - regionStart_.begin());
}

void SplitAnalysis::addNotchCuts(const SplitRules& rules, Cuts& cuts) const
{
    // Per pixel: on a cut (8), reached while gathering pieces (16); the
    // low bits are the notch search's own.
    constexpr std::uint8_t OnCut = 8, Gathered = 16;
    BigVector<std::uint8_t> marks(distance_.size(), 0);
    for (const auto& [pair, pixels] : cuts)
        for (const std::uint32_t p : pixels)
            marks[p] |= OnCut;
    const WhiteMask mask{distance_.data(), width_, height_};
    const WhiteSums sums(mask);
    const PieceView view{mask, sums, links_.data(), marks.data(), OnCut};
    const NotchFinder finder(view, rules.necks);
    const auto width = std::uint32_t(width_);
    const double smallestArea = M_PI * rules.necks.smallestRadius * rules.necks.smallestRadius;
    const std::size_t regions = regionStart_.size() - 1;
    const std::size_t middle = middleRegion();
    Cuts found[2];
    inTwoHalves(distance_.size() >= ThreadArea && regions > 1, int(regions), int(middle), [&](int first, int end) {
        Cuts& into = found[first == 0 ? 0 : 1];
        std::vector<std::uint32_t> piece;
        for (std::size_t region = std::size_t(first); region < std::size_t(end); ++region) {
            const std::uint32_t* begin = regionPixels_.data() + regionStart_[region];
            const std::uint32_t* last = regionPixels_.data() + regionStart_[region + 1];
            if (double(last - begin) < 2 * smallestArea)
                continue;
            // Most regions have no two notches a cut could join.
            int notches = 0;
            for (const std::uint32_t* p = begin; p != last && notches < 2; ++p)
                notches += finder.depth(*p) > 0 && !finder.nearCut(*p);
            if (notches < 2)
                continue;
            // The pieces the cuts so far leave, one at a time.
            for (const std::uint32_t* from = begin; from != last; ++from) {
                if (marks[*from] & (OnCut | Gathered))
                    continue;
                piece.assign(1, *from);
                marks[*from] |= Gathered;
                for (std::size_t next = 0; next < piece.size(); ++next)
                    forLinked(piece[next], links_[piece[next]], width, [&](std::uint32_t q) {
                        if (!(marks[q] & (OnCut | Gathered))) {
                            marks[q] |= Gathered;
                            piece.push_back(q);
                        }
                    });
                for (std::vector<std::uint32_t>& cut : notchCuts(piece, view, rules.necks, rules.sliverShare, rules.seedSpacing)) {
                    const std::uint32_t key = cut.front();
                    into[{key, None - std::uint32_t(into.size())}] = std::move(cut);
                }
            }
        }
    });
    cuts.merge(found[0]);
    cuts.merge(found[1]);
}

std::vector<SplitProposal> proposeSplits(const Picture& work, double smallestCell, double seedSpacing)
{
    return SplitAnalysis(work).proposals(smallestCell, seedSpacing);
}

double defaultSmallestCell(const Picture& work)
{
    return SplitAnalysis(work).defaultSmallestCell();
}

} // namespace isletrix
