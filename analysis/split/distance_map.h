#pragma once

#include "analysis/count/huge_pages.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// The exact squared Euclidean distance from every pixel of a w x h mask to
// the nearest pixel outside it (0 outside; beyond the picture's edges counts
// as outside). Row-major. Linear time: a lower envelope of parabolas per
// column, then per row (Felzenszwalb and Huttenlocher).
BigVector<std::uint32_t> squaredDistanceMap(const std::uint8_t* inside, int width, int height);
inline BigVector<std::uint32_t> squaredDistanceMap(const std::vector<std::uint8_t>& inside, int width, int height)
{
    return squaredDistanceMap(inside.data(), width, height);
}

} // namespace isletrix
