#pragma once

#include <cstdint>
#include <vector>

namespace isletrix {

// The white pixels of a picture, as the split sees them: a pixel is white
// where its squared distance to the nearest black one is above 0.
struct WhiteMask {
    const std::uint32_t* distance; // squared, row-major
    int width;
    int height;
    bool white(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && distance[std::size_t(y) * std::size_t(width) + std::size_t(x)] > 0;
    }
};

// One side of the cuts: the radius of the largest disc of the region around
// its seed, and its pixels.
struct Basin {
    double peak = 0;
    double area = 0;
    // The radius of a disc as large as the side.
    double held() const;
    // How wide the side is: its peak, unless its pixels could not hold that
    // disc (where three round cells meet, the distance map may peak in a
    // sliver between them).
    double radius() const;
    // Whether the side holds less than the disc of `share` of its peak.
    bool sliver(double share) const;
};

// The pixels, once black, that part basins a and b of one region.
struct BasinCut {
    int a;
    int b;
    std::vector<std::uint32_t> pixels; // picture indices
};

// What makes a cut a neck between two cells rather than a line across one.
struct NeckRules {
    // Each side must hold a disc of at least this radius.
    double smallestRadius = 1;
    // The cut's length against the width of the narrower side (twice its
    // largest disc's radius): two discs overlapping by under half the
    // smaller radius leave necks up to about 0.84 of the smaller diameter,
    // while a line across one long cell is as long as the cell is wide.
    double longestNeck = 1.6;
    // Around each end of the cut, the share of white pixels in a disc of
    // notchRadius times the narrower side's radius (3 to 16 pixels): a
    // straight border gives a half, a notch where two round cells meet
    // clearly more.
    double notchShare = 0.585;
    double notchRadius = 0.75;
};

// The length of a cut, from end to end, and how notched the border is at
// each end.
struct CutShape {
    double length = 0;
    double leastNotch = 0; // the smaller share of the two ends
};
CutShape cutShape(const std::vector<std::uint32_t>& pixels, const WhiteMask& mask, double notchRadius);

// Joins basins whose cut is not a neck by the rules, worst first, until
// every cut left is one; returns those cuts. A join adds the areas, keeps
// the higher peak, and makes the cuts of the two to a third basin one cut.
std::vector<BasinCut> keepNecks(std::vector<Basin> basins, std::vector<BasinCut> cuts, const WhiteMask& mask,
                                const NeckRules& rules);

} // namespace isletrix
