/*
 * Turns a raster into one float value a pixel, cells bright whatever the rule's tone or stain,
 * then rounds that plane to a grey raster with its brightest tail cut off. Values stay unrounded
 * until clippedRaster, whose bit depth has to be the one preparedBits gives for the same raster
 * and rule.
 */
#include "analysis/recipe/prepared_plane.h"

#include <algorithm>
#include <cmath>

namespace isletrix {

FloatPlane brightCellsPlane(const Raster& raster, const ThresholdRule& rule)
{
    if (rule.stain) {
        FloatPlane plane = stainAmount(raster, *rule.stain);
        if (rule.cells == CellTone::Dark)
            for (float& v : plane.values)
                v = 65535.0f - v;
        return plane;
    }
    FloatPlane plane(raster.width, raster.height);
    const bool turn = rule.cells == CellTone::Dark;
    const float top = float(raster.maxSample());
    const std::size_t channels = std::size_t(raster.channels());
    const int channel = intensityChannel(raster, rule.intensity);
    const std::uint16_t* in = raster.samples.data();
    for (std::size_t i = 0; i < plane.area(); ++i) {
        const std::uint16_t* pixel = in + i * channels;
        const std::uint32_t value = channel >= 0 ? pixel[channel] : luma(pixel[0], pixel[1], pixel[2]);
        // Turning keeps the range: at 8 bits a dark 30 becomes 225.
        plane.values[i] = turn ? top - float(value) : float(value);
    }
    return plane;
}

int preparedBits(const Raster& raster, const ThresholdRule& rule)
{
    return rule.stain ? StainBits : raster.bits;
}

std::uint16_t clippedCap(const std::vector<std::uint64_t>& histogram, std::uint64_t area)
{
    // The lowest value with at most the clipped fraction above it.
    const auto allowed = std::uint64_t(ClippedFraction * double(area));
    std::uint64_t above = 0;
    std::size_t cap = histogram.size() - 1;
    // With 100 pixels 2 may be clipped: counts of 1, 1 and 3 at 255, 254 and 253 give a cap of
    // 253. Empty levels are passed over, and without pixels the cap falls to 0.
    while (cap > 0 && above + histogram[cap] <= allowed)
        above += histogram[cap--];
    return std::uint16_t(cap);
}

Raster clippedRaster(const FloatPlane& plane, int bits)
{
    Raster raster = greyRaster(plane.width, plane.height, bits);
    const float top = float(raster.maxSample());
    // One entry for each sample value: preparedSample clamps to top, so no index falls outside.
    std::vector<std::uint64_t> histogram(std::size_t(raster.maxSample()) + 1, 0);
    for (std::size_t i = 0; i < plane.area(); ++i) {
        const std::uint16_t v = preparedSample(plane.values[i], top);
        raster.samples[i] = v;
        ++histogram[v];
    }
    const std::uint16_t cap = clippedCap(histogram, plane.area());
    for (std::uint16_t& v : raster.samples)
        v = std::min(v, cap);
    return raster;
}

} // namespace isletrix
