#pragma once

#include "analysis/count/huge_pages.h"
#include "analysis/split/neck_check.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// The count of white pixels in every rectangle of a mask, from one table:
// how notched the border is around a pixel, in constant time.
class WhiteSums {
public:
    explicit WhiteSums(const WhiteMask& mask);
    // White pixels in the square of side 2 * half + 1 around (x, y), and
    // the square's pixels inside the picture.
    std::pair<int, int> around(int x, int y, int half) const;

private:
    int width_;
    int height_;
    BigVector<std::uint32_t> sums_; // (width + 1) x (height + 1)
};

// What a piece of a region is made of, as the split sees it.
struct PieceView {
    const WhiteMask& mask;
    const WhiteSums& sums;
    // Per pixel: bit i set when neighbour i (left, right, up, down) is white.
    const std::uint8_t* links;
    // Per pixel scratch: bits 0 to 2 are zero on entry and left zero, the
    // others are the caller's but for cutMark, set on the pixels of every
    // cut so far (notches there are taken) and on those of the cuts made.
    std::uint8_t* marks;
    std::uint8_t cutMark;
};

// Where the border of the cells is notched: measured over a square about as
// wide as the smallest piece's disc, which a straight border fills to
// (half + 1) / (2 half + 1); a notch holds clearly more white (a little
// deeper than a neck's notch must be: here no distance map vouches for the
// cut).
class NotchFinder {
public:
    NotchFinder(const PieceView& view, const NeckRules& rules);
    int half() const { return half_; }
    // How much deeper than a straight border pixel p's notch is, 0 when it
    // is no notch or not on the border.
    double depth(std::uint32_t p) const;
    // A notch where a cut already ends is that cut's.
    bool nearCut(std::uint32_t p) const;

private:
    const PieceView& view_;
    int half_;
    double straight_;
    double deepEnough_;
};

// Straight cuts between two notches of the border of a piece of white (the
// pixels given, 4-connected, none on a cut): where round cells overlap so
// much that the distance map has one peak for both, their borders still
// meet in a notch on each side. A cut runs from notch to notch through the
// piece, and is kept only when it parts the piece in two that are each a
// cell by the neck rules (wide enough, not slivers, the cut a neck) and
// whose widest discs stand seedSpacing apart. Cut pieces are looked at
// again. Each cut is 8-connected, which parts
// 4-connected cells.
std::vector<std::vector<std::uint32_t>> notchCuts(const std::vector<std::uint32_t>& piece, const PieceView& view,
                                                  const NeckRules& rules, double sliverShare, double seedSpacing);

} // namespace isletrix
