/*
 * Reduces a raster or a picture to one 16-bit value per pixel, and tells whether a picture holds
 * only black and white. Both conversions size the plane from their source first, then fill it in
 * storage order.
 */
#include "analysis/measure/intensity_plane.h"

#include <algorithm>

namespace isletrix {

IntensityPlane intensityPlane(const Raster& raster, Intensity intensity)
{
    IntensityPlane plane;
    plane.width = raster.width;
    plane.height = raster.height;
    plane.bits = raster.bits;
    plane.values.resize(raster.area());
    // Grey samples are already one per pixel, so the chosen intensity plays no part.
    if (raster.kind == SampleKind::Grey) {
        std::copy(raster.samples.begin(), raster.samples.end(), plane.values.begin());
        return plane;
    }
    // Three interleaved samples per pixel: pixel 2 reads samples 6, 7 and 8.
    const std::uint16_t* in = raster.samples.data();
    for (std::uint16_t& out : plane.values) {
        switch (intensity) {
        case Intensity::Luma: out = std::uint16_t(luma(in[0], in[1], in[2])); break;
        case Intensity::Red: out = in[0]; break;
        case Intensity::Green: out = in[1]; break;
        case Intensity::Blue: out = in[2]; break;
        }
        in += 3;
    }
    return plane;
}

IntensityPlane intensityPlane(const Picture& picture)
{
    IntensityPlane plane;
    plane.width = picture.width();
    plane.height = picture.height();
    plane.bits = 8;
    plane.values.resize(picture.area());
    const Color* in = picture.data();
    for (std::uint16_t& out : plane.values) {
        const Color c = *in++;
        // Red is the lowest byte: 0xFF8040 gives red 64, green 128, blue 255.
        out = std::uint16_t(luma(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
    return plane;
}

bool isBlackAndWhite(const Picture& picture)
{
    // Stops at the first other colour; a picture without pixels counts as black and white.
    return std::all_of(picture.data(), picture.data() + picture.area(),
                       [](Color c) { return c == Black || c == White; });
}

} // namespace isletrix
