#pragma once

#include "analysis/picture.h"
#include "analysis/count/white_bits.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace isletrix {

// Paints one cell: the 4-connected region of pixels equal to CellColor that
// holds the seed. Works with an explicit stack of pending spans, so a region
// of any size fills without growing the call stack. The stack is kept between
// calls, so a scan that fills many cells allocates only while it grows. It
// grows in small blocks: a picture's regions can queue about one seed per
// three pixels (a comb with teeth on both sides of its back), and a doubling
// array would then need up to twice the picture's size while it moves.
class RegionFill {
public:
    // Paints the seed's region in fillColor and returns the number of pixels
    // painted: 0 when the seed is outside the picture or not CellColor.
    // fillColor must differ from CellColor.
    std::size_t StartFill(Picture& work, Point seed, Color fillColor);

    // The same fill, telling white from not by `white`, which must match
    // the picture; the painted pixels' bits are cleared. For a count that
    // fills many cells of one picture.
    std::size_t StartFill(Picture& work, WhiteBits& white, Point seed, Color fillColor);

private:
    struct Seed {
        int x;
        int y;
    };
    std::size_t FillRegion(Picture& work, Point p, Color fillColor);
    template <class Claim, class Push>
    std::size_t spanFill(Point p, int height, Claim claim, Push push);
    void pushRuns(const Color* row, int y, int left, int right);
    void pushRuns(const std::uint64_t* bits, int y, int left, int right);

    std::deque<Seed> pending_;
};

} // namespace isletrix
