#include "analysis/prepare/wide_gaussian.h"

#include "analysis/prepare/gaussian.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace isletrix {

namespace {

// The mean of each block x block square (smaller at the right and bottom).
FloatPlane shrinkByMean(const FloatPlane& in, int block)
{
    FloatPlane out((in.width + block - 1) / block, (in.height + block - 1) / block);
    std::vector<float> sums(std::size_t(out.width));
    for (int j = 0; j < out.height; ++j) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const int top = j * block, bottom = std::min(in.height, top + block);
        for (int y = top; y < bottom; ++y) {
            const float* src = in.row(y);
            for (int i = 0; i < out.width; ++i) {
                const int left = i * block, right = std::min(in.width, left + block);
                float sum = 0;
                for (int x = left; x < right; ++x)
                    sum += src[x];
                sums[std::size_t(i)] += sum;
            }
        }
        float* dst = out.row(j);
        for (int i = 0; i < out.width; ++i) {
            const int across = std::min(in.width, (i + 1) * block) - i * block;
            dst[i] = sums[std::size_t(i)] / float(across * (bottom - top));
        }
    }
    return out;
}

// Where pixel p of a line falls between the centres of blocks: the block
// before it and the share of the next, the ends held flat.
struct Between {
    int before;
    float share;
};
std::vector<Between> betweenCentres(int pixels, int block, int blocks)
{
    std::vector<Between> at(static_cast<std::size_t>(pixels));
    for (int p = 0; p < pixels; ++p) {
        const double u = (p + 0.5) / block - 0.5;
        const int before = std::clamp(int(std::floor(u)), 0, std::max(blocks - 2, 0));
        const double share = blocks < 2 ? 0 : std::clamp(u - before, 0.0, 1.0);
        at[std::size_t(p)] = {before, float(share)};
    }
    return at;
}

} // namespace

void wideGaussian(FloatPlane& plane, double sigma)
{
    const int block = int(sigma / BlockSigma);
    if (block < 2 || plane.area() == 0) {
        gaussianBlur(plane, sigma);
        return;
    }
    FloatPlane small = shrinkByMean(plane, block);
    // The block mean and the interpolation blur by about a quarter of a
    // block squared between them; the small plane's Gaussian adds the rest.
    const double rest = std::sqrt(std::max(sigma * sigma - block * block / 4.0, 0.25));
    gaussianBlur(small, rest / block);
    const std::vector<Between> across = betweenCentres(plane.width, block, small.width);
    const std::vector<Between> down = betweenCentres(plane.height, block, small.height);
    std::vector<float> upper(std::size_t(plane.width)), lower(std::size_t(plane.width));
    const auto widen = [&](int j, std::vector<float>& out) {
        const float* row = small.row(j);
        for (int x = 0; x < plane.width; ++x) {
            const Between b = across[std::size_t(x)];
            const float next = row[std::min(b.before + 1, small.width - 1)];
            out[std::size_t(x)] = row[b.before] + (next - row[b.before]) * b.share;
        }
    };
    int widened = -1;
    for (int y = 0; y < plane.height; ++y) {
        const Between b = down[std::size_t(y)];
        if (b.before != widened) {
            widen(b.before, upper);
            widen(std::min(b.before + 1, small.height - 1), lower);
            widened = b.before;
        }
        float* dst = plane.row(y);
        for (int x = 0; x < plane.width; ++x)
            dst[x] = upper[std::size_t(x)] + (lower[std::size_t(x)] - upper[std::size_t(x)]) * b.share;
    }
}

} // namespace isletrix
