#include "analysis/split/neck_check.h"

#include <algorithm>
#include <cmath>

namespace isletrix {

namespace {

struct Spot {
    double x;
    double y;
};

Spot spotOf(std::uint32_t p, int width)
{
    return {double(p % std::uint32_t(width)), double(p / std::uint32_t(width))};
}

double squared(Spot a, Spot b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// The share of white pixels in the disc of `radius` around the border next
// to the white pixel `at`: centred half a pixel out towards the black ones
// around it, so that a straight border gives a half whatever the radius.
double whiteShare(Spot at, const WhiteMask& mask, double radius)
{
    const int x = int(at.x), y = int(at.y);
    double outX = 0, outY = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!mask.white(x + dx, y + dy)) {
                const double length = std::sqrt(double(dx * dx + dy * dy));
                outX += dx / length;
                outY += dy / length;
            }
    const double out = std::sqrt(outX * outX + outY * outY);
    const double cx = x + (out > 0 ? 0.5 * outX / out : 0), cy = y + (out > 0 ? 0.5 * outY / out : 0);
    const int r = int(std::ceil(radius)) + 1;
    const double r2 = radius * radius;
    int white = 0, all = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const double ex = x + dx - cx, ey = y + dy - cy;
            if (ex * ex + ey * ey > r2)
                continue;
            ++all;
            white += mask.white(x + dx, y + dy);
        }
    return all ? double(white) / all : 0;
}

// How far a cut is from being a neck: under 1 it is one; tiny sides come
// first, then cuts without notches, then long ones.
double strain(const BasinCut& cut, const std::vector<Basin>& basins, const WhiteMask& mask, const NeckRules& rules)
{
    const double narrower = std::min(basins[std::size_t(cut.a)].radius(), basins[std::size_t(cut.b)].radius());
    if (narrower < rules.smallestRadius)
        return 100 + rules.smallestRadius - narrower;
    const CutShape shape = cutShape(cut.pixels, mask, std::clamp(narrower * rules.notchRadius, 3.0, 16.0));
    if (shape.leastNotch < rules.notchShare)
        return 10 + rules.notchShare - shape.leastNotch;
    return shape.length / (2 * narrower) / rules.longestNeck;
}

} // namespace

CutShape cutShape(const std::vector<std::uint32_t>& pixels, const WhiteMask& mask, double notchRadius)
{
    CutShape shape;
    if (pixels.empty())
        return shape;
    // The ends: the pixel farthest from the middle, and the one farthest
    // from that.
    Spot middle{0, 0};
    for (const std::uint32_t p : pixels) {
        const Spot s = spotOf(p, mask.width);
        middle.x += s.x;
        middle.y += s.y;
    }
    middle.x /= double(pixels.size());
    middle.y /= double(pixels.size());
    const auto farthestFrom = [&](Spot from) {
        Spot best = spotOf(pixels.front(), mask.width);
        for (const std::uint32_t p : pixels) {
            const Spot s = spotOf(p, mask.width);
            if (squared(s, from) > squared(best, from))
                best = s;
        }
        return best;
    };
    const Spot first = farthestFrom(middle);
    const Spot second = farthestFrom(first);
    shape.length = std::sqrt(squared(first, second)) + 1;
    shape.leastNotch = std::min(whiteShare(first, mask, notchRadius), whiteShare(second, mask, notchRadius));
    return shape;
}

double Basin::held() const
{
    return std::sqrt(area / M_PI);
}

double Basin::radius() const
{
    return std::min(peak, held());
}

bool Basin::sliver(double share) const
{
    return held() < share * peak;
}

std::vector<BasinCut> keepNecks(std::vector<Basin> basins, std::vector<BasinCut> cuts, const WhiteMask& mask,
                                const NeckRules& rules)
{
    std::vector<double> strains(cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i)
        strains[i] = strain(cuts[i], basins, mask, rules);
    for (;;) {
        const auto worst = std::max_element(strains.begin(), strains.end());
        if (worst == strains.end() || *worst <= 1)
            break;
        // Basin b goes into basin a; the cut between them is gone.
        const std::size_t joined = std::size_t(worst - strains.begin());
        const int a = cuts[joined].a, b = cuts[joined].b;
        basins[std::size_t(a)].peak = std::max(basins[std::size_t(a)].peak, basins[std::size_t(b)].peak);
        basins[std::size_t(a)].area += basins[std::size_t(b)].area;
        cuts.erase(cuts.begin() + std::ptrdiff_t(joined));
        strains.erase(strains.begin() + std::ptrdiff_t(joined));
        for (BasinCut& cut : cuts) {
            if (cut.a == b)
                cut.a = a;
            if (cut.b == b)
                cut.b = a;
            if (cut.a > cut.b)
                std::swap(cut.a, cut.b);
        }
        // Two cuts to the same third basin become one.
        for (std::size_t i = 0; i < cuts.size(); ++i)
            for (std::size_t j = i + 1; j < cuts.size();) {
                if (cuts[j].a == cuts[i].a && cuts[j].b == cuts[i].b) {
                    cuts[i].pixels.insert(cuts[i].pixels.end(), cuts[j].pixels.begin(), cuts[j].pixels.end());
                    cuts.erase(cuts.begin() + std::ptrdiff_t(j));
                    strains.erase(strains.begin() + std::ptrdiff_t(j));
                } else {
                    ++j;
                }
            }
        for (std::size_t i = 0; i < cuts.size(); ++i)
            if (cuts[i].a == a || cuts[i].b == a)
                strains[i] = strain(cuts[i], basins, mask, rules);
    }
    return cuts;
}

} // namespace isletrix
