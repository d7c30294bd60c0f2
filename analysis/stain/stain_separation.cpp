/*
 * Turns an RGB raster into one stain's amount per pixel by linear unmixing of optical densities.
 * stainAmount inverts the stain matrix, folds the logarithm, the chosen stain's weight and the
 * output scale into one table per channel, then sums three look-ups a pixel. stainRaster rounds
 * that plane to integer samples. The name functions map between text and the enum, whose order
 * must match the matrix rows.
 */
#include "analysis/stain/stain_separation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace isletrix {

namespace {

// Optical densities are capped where a channel holds a millionth of the light.
constexpr double LeastLight = 1e-6;

StainMatrix inverse(const StainMatrix& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
        - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Written as a negated comparison so that a NaN determinant is refused too.
    if (!(std::abs(det) > 1e-12))
        throw std::invalid_argument("the stains' colours are not independent");
    StainMatrix inv{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), over the determinant.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            // Cyclic indices give each cofactor its sign, so no alternating factor is needed.
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return inv;
}

} // namespace

std::optional<Stain> stainNamed(std::string_view name)
{
    if (name == "hematoxylin")
        return Stain::Hematoxylin;
    if (name == "eosin")
        return Stain::Eosin;
    if (name == "dab")
        return Stain::Dab;
    return std::nullopt;
}

const char* stainName(Stain stain)
{
    switch (stain) {
    case Stain::Eosin:
        return "eosin";
    case Stain::Dab:
        return "dab";
    case Stain::Hematoxylin:
        break;
    }
    return "hematoxylin";
}

const StainMatrix& ruifrokJohnstonStains()
{
    static const StainMatrix stains{{{0.65, 0.70, 0.29}, {0.07, 0.99, 0.11}, {0.27, 0.57, 0.78}}};
    return stains;
}

FloatPlane stainAmount(const Raster& raster, Stain stain, const StainMatrix& stains)
{
    checkRaster(raster);
    if (raster.kind != SampleKind::Rgb)
        throw std::invalid_argument("a stain is told apart by its colour: the picture has none");
    // Densities are a row vector, amounts times stains, so a stain's amount is the densities times
    // its column of the inverse.
    const StainMatrix split = inverse(stains);
    const int k = int(stain);
    // Per channel and sample, its density's share of the stain: a table as
    // long as the samples' range, so a pixel costs three look-ups.
    const std::uint32_t top = raster.maxSample();
    // Densities lie in 0..1, so the sum peaks with full density where the weight is positive and
    // none where it is negative.
    const double most = std::max(split[0][k], 0.0) + std::max(split[1][k], 0.0) + std::max(split[2][k], 0.0);
    const double spread = most > 0 ? 65535.0 / most : 0;
    std::vector<float> share[3];
    for (int c = 0; c < 3; ++c) {
        share[c].resize(std::size_t(top) + 1);
        for (std::uint32_t v = 0; v <= top; ++v) {
            // The maximum sample gives 0 and sample 0 gives 1; a fifth of the light gives about
            // 0.116. The floor also keeps log(0) out.
            const double density = std::log(std::max(double(v) / double(top), LeastLight)) / std::log(LeastLight);
            share[c][v] = float(density * split[std::size_t(c)][std::size_t(k)] * spread);
        }
    }
    FloatPlane plane(raster.width, raster.height);
    const std::uint16_t* in = raster.samples.data();
    for (std::size_t i = 0; i < plane.area(); ++i, in += 3) {
        // Samples above the maximum would index past the tables, so they read as the maximum.
        const float amount = share[0][std::min<std::uint32_t>(in[0], top)] + share[1][std::min<std::uint32_t>(in[1], top)]
            + share[2][std::min<std::uint32_t>(in[2], top)];
        plane.values[i] = std::clamp(amount, 0.0f, 65535.0f);
    }
    return plane;
}

Raster stainRaster(const Raster& raster, Stain stain, const StainMatrix& stains)
{
    const FloatPlane plane = stainAmount(raster, stain, stains);
    Raster out = greyRaster(raster.width, raster.height, StainBits);
    // The plane is already clamped to 0..65535, so the rounded value fits 16 bits.
    for (std::size_t i = 0; i < plane.area(); ++i)
        out.samples[i] = std::uint16_t(std::lround(plane.values[i]));
    return out;
}

} // namespace isletrix
