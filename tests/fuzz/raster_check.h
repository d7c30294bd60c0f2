#pragma once

// What every decoded raster must satisfy, whatever bytes it came from.

#include "analysis/files/picture_files.h"

#include <cstdlib>

namespace isletrix {

inline void checkRaster(const Raster& r)
{
    if (r.width <= 0 || r.height <= 0 || r.bits < 1 || r.bits > 16
        || r.samples.size() != r.area() * std::size_t(r.channels()) || r.area() > MaxPicturePixels)
        std::abort();
    for (std::uint16_t s : r.samples)
        if (s > r.maxSample())
            std::abort();
}

} // namespace isletrix
