#include "analysis/split/split_proposals.h"

#include "analysis/split/distance_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace isletrix {

namespace {

constexpr std::uint32_t None = 0xFFFFFFFF;

std::vector<std::uint8_t> cellMask(const Picture& work)
{
    std::vector<std::uint8_t> inside(work.area());
    const Color* pixels = work.data();
    for (std::size_t i = 0; i < inside.size(); ++i)
        inside[i] = pixels[i] == CellColor;
    return inside;
}

// The cell pixels, farthest from the border first (ties in picture order).
std::vector<std::uint32_t> byDistance(const std::vector<std::uint32_t>& distance,
                                      const std::vector<std::uint8_t>& inside)
{
    std::vector<std::uint64_t> keys;
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (!inside[i])
            continue;
        keys.push_back((std::uint64_t(~distance[i]) << 32) | i);
        highest = std::max(highest, ~distance[i]);
    }
    // Radix sort on the inverted distance, 11 bits a pass.
    std::vector<std::uint64_t> sorted(keys.size());
    for (int shift = 32; shift < 64; shift += 11) {
        std::vector<std::size_t> counts(2049, 0);
        for (const std::uint64_t key : keys)
            ++counts[((key >> shift) & 2047) + 1];
        if (counts[1 + ((keys.empty() ? 0 : keys[0] >> shift) & 2047)] == keys.size())
            continue; // every key has the same digit here
        for (std::size_t d = 0; d < 2048; ++d)
            counts[d + 1] += counts[d];
        for (const std::uint64_t key : keys)
            sorted[counts[(key >> shift) & 2047]++] = key;
        keys.swap(sorted);
    }
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = std::uint32_t(keys[i]);
    return order;
}

class Components {
public:
    explicit Components(std::size_t size) : parent_(size, None) {}
    bool reached(std::uint32_t p) const { return parent_[p] != None; }
    void start(std::uint32_t p) { parent_[p] = p; }
    std::uint32_t find(std::uint32_t p)
    {
        while (parent_[p] != p) {
            parent_[p] = parent_[parent_[p]];
            p = parent_[p];
        }
        return p;
    }
    void join(std::uint32_t child, std::uint32_t root) { parent_[child] = root; }

private:
    std::vector<std::uint32_t> parent_;
};

// The roots of the reached 4-neighbours of p, without repeats.
int neighbourRoots(Components& components, std::uint32_t p, int width, int height, std::uint32_t* roots)
{
    const int x = int(p % std::uint32_t(width));
    const int y = int(p / std::uint32_t(width));
    const auto w = std::uint32_t(width);
    const std::uint32_t around[] = {x > 0 ? p - 1 : None, x + 1 < width ? p + 1 : None, y > 0 ? p - w : None,
                                    y + 1 < height ? p + w : None};
    int n = 0;
    for (const std::uint32_t q : around) {
        if (q == None || !components.reached(q))
            continue;
        const std::uint32_t root = components.find(q);
        if (std::find(roots, roots + n, root) == roots + n)
            roots[n++] = root;
    }
    return n;
}

// Flooding from the maxima down: where components meet, the one of the lower
// peak ends there, and its peak is a seed when it stood at least `height`
// above that level. Each region's highest peak never ends: always a seed.
std::vector<std::uint8_t> findSeeds(const std::vector<std::uint32_t>& order, const std::vector<std::uint32_t>& distance,
                                    int width, int height, double minimumHeight)
{
    Components components(distance.size());
    std::vector<std::uint8_t> seed(distance.size(), 0);
    std::uint32_t roots[4];
    for (const std::uint32_t p : order) {
        const int n = neighbourRoots(components, p, width, height, roots);
        if (n == 0) {
            components.start(p);
            seed[p] = 1; // until it meets a higher one too soon
            continue;
        }
        // The highest peak goes on; a root is its component's peak pixel.
        std::uint32_t highest = roots[0];
        for (int i = 1; i < n; ++i)
            if (distance[roots[i]] > distance[highest] || (distance[roots[i]] == distance[highest] && roots[i] < highest))
                highest = roots[i];
        const double level = std::sqrt(double(distance[p]));
        for (int i = 0; i < n; ++i) {
            if (roots[i] == highest)
                continue;
            if (std::sqrt(double(distance[roots[i]])) - level < minimumHeight)
                seed[roots[i]] = 0;
            components.join(roots[i], highest);
        }
        components.join(p, highest);
    }
    return seed;
}

// Flooding again from the seeds only: components without a seed join the
// one they meet first; two with seeds never join. Every cell pixel ends in
// the basin of one seed, named by the seed's pixel.
std::vector<std::uint32_t> basins(const std::vector<std::uint32_t>& order, const std::vector<std::uint32_t>& distance,
                                  const std::vector<std::uint8_t>& seed, int width, int height)
{
    Components components(distance.size());
    std::vector<std::uint8_t> seeded(distance.size(), 0);
    std::uint32_t roots[4];
    for (const std::uint32_t p : order) {
        const int n = neighbourRoots(components, p, width, height, roots);
        components.start(p);
        seeded[p] = seed[p];
        // The pixel goes with the seeded component of the highest peak met,
        // else with the highest; components without a seed follow it.
        std::uint32_t into = None;
        for (int i = 0; i < n; ++i) {
            const bool better = into == None || (seeded[roots[i]] && !seeded[into])
                || (seeded[roots[i]] == seeded[into] && distance[roots[i]] > distance[into]);
            if (better)
                into = roots[i];
        }
        if (into == None)
            continue;
        components.join(p, into);
        for (int i = 0; i < n; ++i)
            if (roots[i] != into && !seeded[roots[i]])
                components.join(roots[i], into);
    }
    std::vector<std::uint32_t> basin(distance.size(), None);
    for (const std::uint32_t p : order)
        basin[p] = components.find(p);
    return basin;
}

} // namespace

std::vector<SplitProposal> proposeSplits(const Picture& work, double smallestCell)
{
    const int width = work.width();
    const int height = work.height();
    const std::vector<std::uint8_t> inside = cellMask(work);
    const std::vector<std::uint32_t> distance = squaredDistanceMap(inside, width, height);
    const std::vector<std::uint32_t> order = byDistance(distance, inside);
    const std::vector<std::uint8_t> seed = findSeeds(order, distance, width, height, smallestCell / 4);
    const std::vector<std::uint32_t> basin = basins(order, distance, seed, width, height);

    // Where basins a < b touch, a's pixels next to b are the cut: one pixel
    // wide, and every step from a to b passes through it.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> cuts;
    const auto w = std::size_t(width);
    for (std::size_t i = 0; i < basin.size(); ++i) {
        if (basin[i] == None)
            continue;
        const int x = int(i % w);
        const int y = int(i / w);
        const std::size_t around[] = {x > 0 ? i - 1 : i, x + 1 < width ? i + 1 : i, y > 0 ? i - w : i,
                                      y + 1 < height ? i + w : i};
        for (const std::size_t j : around) {
            if (basin[j] == None || basin[j] <= basin[i])
                continue;
            std::vector<std::uint32_t>& cut = cuts[{basin[i], basin[j]}];
            if (cut.empty() || cut.back() != i)
                cut.push_back(std::uint32_t(i));
        }
    }
    std::vector<SplitProposal> proposals;
    proposals.reserve(cuts.size());
    for (auto& [pair, pixels] : cuts) {
        SplitProposal proposal;
        for (const std::uint32_t i : pixels)
            proposal.pixels.push_back(Point{int(i % w), int(i / w)});
        proposals.push_back(std::move(proposal));
    }
    std::sort(proposals.begin(), proposals.end(), [](const SplitProposal& a, const SplitProposal& b) {
        return std::make_pair(a.pixels.front().Y, a.pixels.front().X) < std::make_pair(b.pixels.front().Y, b.pixels.front().X);
    });
    return proposals;
}

double defaultSmallestCell(const Picture& work)
{
    const int width = work.width();
    const int height = work.height();
    const std::vector<std::uint8_t> inside = cellMask(work);
    const std::vector<std::uint32_t> distance = squaredDistanceMap(inside, width, height);
    // Each region's largest distance, found by filling it.
    std::vector<std::uint8_t> reached(inside.size(), 0);
    std::vector<std::uint32_t> pending;
    std::vector<double> radii;
    const auto w = std::uint32_t(width);
    for (std::uint32_t start = 0; start < inside.size(); ++start) {
        if (!inside[start] || reached[start])
            continue;
        std::uint32_t largest = 0;
        reached[start] = 1;
        pending.push_back(start);
        while (!pending.empty()) {
            const std::uint32_t p = pending.back();
            pending.pop_back();
            largest = std::max(largest, distance[p]);
            const std::uint32_t x = p % w;
            const std::uint32_t around[] = {x > 0 ? p - 1 : None, x + 1 < w ? p + 1 : None, p >= w ? p - w : None,
                                            p + w < inside.size() ? p + w : None};
            for (const std::uint32_t q : around) {
                if (q != None && inside[q] && !reached[q]) {
                    reached[q] = 1;
                    pending.push_back(q);
                }
            }
        }
        radii.push_back(std::sqrt(double(largest)));
    }
    if (radii.empty())
        return 2;
    std::nth_element(radii.begin(), radii.begin() + std::ptrdiff_t(radii.size() / 2), radii.end());
    return std::max(2.0, 0.6 * radii[radii.size() / 2]);
}

} // namespace isletrix
