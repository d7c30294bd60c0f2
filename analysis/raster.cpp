/*
 * Rejects rasters whose size, depth and sample count disagree, and makes grey ones with matching
 * counts.
 */
#include "analysis/raster.h"

#include <stdexcept>

namespace isletrix {

void checkRaster(const Raster& raster)
{
    if (raster.width < 0 || raster.height < 0)
        throw std::invalid_argument("raster size is negative");
    if (raster.bits < 1 || raster.bits > 16)
        throw std::invalid_argument("raster depth is not 1 to 16 bits");
    // Needs the sign check first, as area() casts to unsigned; a 2 x 3 RGB raster must hold 18.
    if (raster.samples.size() != raster.area() * std::size_t(raster.channels()))
        throw std::invalid_argument("raster sample count does not match its size");
}

Raster greyRaster(int width, int height, int bits)
{
    Raster raster;
    raster.width = width;
    raster.height = height;
    raster.kind = SampleKind::Grey;
    raster.bits = bits;
    // Width and height must be set by now, since area() reads them.
    raster.samples.resize(raster.area());
    return raster;
}

} // namespace isletrix
