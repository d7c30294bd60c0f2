#pragma once

#include <cstdint>

namespace isletrix {

// Neighbour i of pixel p in a picture `width` wide: left, right, up, down.
inline std::uint32_t neighbour(std::uint32_t p, int i, std::uint32_t width)
{
    switch (i) {
    case 0: return p - 1;
    case 1: return p + 1;
    case 2: return p - width;
    default: return p + width;
    }
}

// The squared distance between pixels p and q of a picture `width` wide.
inline double squaredGap(std::uint32_t p, std::uint32_t q, std::uint32_t width)
{
    const double dx = double(p % width) - double(q % width), dy = double(p / width) - double(q / width);
    return dx * dx + dy * dy;
}

// visit(q) for each neighbour q of p that `links` (bit i for neighbour i)
// marks white.
template <class Visit>
void forLinked(std::uint32_t p, std::uint8_t links, std::uint32_t width, Visit visit)
{
    for (int i = 0; i < 4; ++i)
        if ((links >> i) & 1)
            visit(neighbour(p, i, width));
}

} // namespace isletrix
