#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace isletrix {

// A made-up fluorescence micrograph whose cells are known: bright discs of
// one diameter (their edges soft, their insides textured) on a background
// whose light rises steeply from left to right, with pixel noise, small
// dim specks and a few saturated ones. What a count of it must find is
// the number of discs planted.
struct SyntheticMicrograph {
    Raster raster;          // 8-bit grey
    int cells = 0;          // discs planted
    double diameter = 0;    // theirs
    std::vector<std::pair<double, double>> centres;
};

inline SyntheticMicrograph syntheticMicrograph(int width, int height, double diameter, std::uint32_t seed,
                                               double gap = 6)
{
    SyntheticMicrograph m;
    m.diameter = diameter;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 4);
    // Discs on a jittered grid, never closer than `gap` pixels.
    const double step = diameter + gap + 4;
    for (double y = step / 2 + 2; y + step / 2 + 2 < height; y += step)
        for (double x = step / 2 + 2; x + step / 2 + 2 < width; x += step)
            if (unit(random) < 0.75)
                m.centres.push_back({x + (unit(random) - 0.5) * 4, y + (unit(random) - 0.5) * 4});
    m.cells = int(m.centres.size());
    std::vector<double> brightness;
    for (std::size_t i = 0; i < m.centres.size(); ++i)
        brightness.push_back(50 + 40 * unit(random));

    std::vector<double> picture(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 15 + 110.0 * x / width;
    const double radius = diameter / 2;
    for (std::size_t i = 0; i < m.centres.size(); ++i) {
        const auto [cx, cy] = m.centres[i];
        for (int y = int(cy - radius - 3); y <= int(cy + radius + 3); ++y)
            for (int x = int(cx - radius - 3); x <= int(cx + radius + 3); ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                const double r = std::hypot(x - cx, y - cy);
                // A soft edge two pixels wide, and texture inside.
                const double edge = std::clamp((radius - r) / 2 + 0.5, 0.0, 1.0);
                const double texture = 1 - 0.15 * std::sin(x * 0.9) * std::sin(y * 0.7);
                picture[std::size_t(y) * std::size_t(width) + std::size_t(x)] += brightness[i] * edge * texture;
            }
    }
    // Specks: dim ones of a pixel or two, and saturated ones of 3 x 3.
    for (int k = 0; k < width * height / 400; ++k) {
        const int x = int(unit(random) * (width - 1)), y = int(unit(random) * (height - 1));
        picture[std::size_t(y) * std::size_t(width) + std::size_t(x)] += 40;
    }
    for (int k = 0; k < 12; ++k) {
        const int x = 1 + int(unit(random) * (width - 4)), y = 1 + int(unit(random) * (height - 4));
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx)
                picture[std::size_t(y + dy) * std::size_t(width) + std::size_t(x + dx)] = 255;
    }
    m.raster.width = width;
    m.raster.height = height;
    m.raster.kind = SampleKind::Grey;
    m.raster.bits = 8;
    m.raster.samples.resize(picture.size());
    for (std::size_t i = 0; i < picture.size(); ++i)
        m.raster.samples[i] = std::uint16_t(std::clamp(std::lround(picture[i] + noise(random)), 0L, 255L));
    return m;
}

// The raster as an RGB picture with R = G = B, to be written as BMP or PNG.
inline Picture greyPicture(const Raster& raster)
{
    Picture p(raster.width, raster.height);
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x) {
            const std::uint32_t v = raster.row(y)[x];
            p.setPixel(x, y, (v << 16) | (v << 8) | v);
        }
    return p;
}

} // namespace isletrix
