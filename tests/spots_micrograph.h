#pragma once

#include "analysis/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace isletrix {

struct Spot {
    double x, y, radius, brightness;
};

// A grey 8-bit micrograph: a dark floor with pixel noise, and each spot a
// disc of its brightness with a soft edge, plus `glow` times its brightness
// spread wide around it (out-of-focus light), `texture` its chromatin.
// Domed spots are smooth cells instead, brightest in their middle: their
// light falls off as a Gaussian of half their radius.
inline Raster spotsMicrograph(int width, int height, const std::vector<Spot>& spots, double glow = 0, double texture = 0,
                              std::uint32_t seed = 1, bool domed = false)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 2);
    std::vector<double> picture(std::size_t(width) * std::size_t(height), 20);
    for (const Spot& s : spots)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double r = std::hypot(x - s.x, y - s.y);
                const double edge = domed ? std::exp(-2 * r * r / (s.radius * s.radius))
                                          : std::clamp((s.radius - r) / 1.5 + 0.5, 0.0, 1.0);
                const double grain = 1 - texture * (0.5 + 0.5 * std::sin(x * 0.45) * std::sin(y * 0.4));
                picture[std::size_t(y) * std::size_t(width) + std::size_t(x)] +=
                    s.brightness * (edge * grain + glow * std::exp(-r * r / (8 * s.radius * s.radius)));
            }
    Raster raster;
    raster.width = width;
    raster.height = height;
    raster.bits = 8;
    raster.samples.resize(picture.size());
    for (std::size_t i = 0; i < picture.size(); ++i)
        raster.samples[i] = std::uint16_t(std::clamp(std::lround(picture[i] + noise(random)), 0L, 255L));
    return raster;
}

} // namespace isletrix
