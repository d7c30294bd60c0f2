#include "analysis/prepare/wide_gaussian.h"

#include "analysis/prepare/gaussian.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace isletrix {

namespace {

// The mean of each block x block square (smaller at the edges), the blocks
// laid from the picture's corner: `phaseX` and `phaseY` pixels of the
// first ones lie before the plane.
FloatPlane shrinkByMean(const FloatPlane& in, int block, int phaseX, int phaseY)
{
    FloatPlane out((in.width + phaseX + block - 1) / block, (in.height + phaseY + block - 1) / block);
    std::vector<float> sums(std::size_t(out.width));
    for (int j = 0; j < out.height; ++j) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const int top = std::max(0, j * block - phaseY), bottom = std::min(in.height, (j + 1) * block - phaseY);
        for (int y = top; y < bottom; ++y) {
            const float* src = in.row(y);
            for (int i = 0; i < out.width; ++i) {
                const int left = std::max(0, i * block - phaseX), right = std::min(in.width, (i + 1) * block - phaseX);
                float sum = 0;
                for (int x = left; x < right; ++x)
                    sum += src[x];
                sums[std::size_t(i)] += sum;
            }
        }
        float* dst = out.row(j);
        for (int i = 0; i < out.width; ++i) {
            const int across = std::min(in.width, (i + 1) * block - phaseX) - std::max(0, i * block - phaseX);
            dst[i] = sums[std::size_t(i)] / float(across * (bottom - top));
        }
    }
    return out;
}

// Where pixel p of a line falls between the centres of blocks: the block
// before it and the share of the next, the ends of the picture's line (of
// `blocks` blocks) held flat. The line's first pixel is the picture's
// `first`; the block before is counted from the line's first block, and
// held within the line's `lineBlocks`.
struct Between {
    int before;
    float share;
};
std::vector<Between> betweenCentres(int pixels, int block, int blocks, int first, int lineBlocks)
{
    std::vector<Between> at(static_cast<std::size_t>(pixels));
    for (int p = 0; p < pixels; ++p) {
        const double u = (first + p + 0.5) / block - 0.5;
        const int before = std::clamp(int(std::floor(u)), 0, std::max(blocks - 2, 0));
        const double share = blocks < 2 ? 0 : std::clamp(u - before, 0.0, 1.0);
        at[std::size_t(p)] = {std::clamp(before - first / block, 0, std::max(lineBlocks - 1, 0)), float(share)};
    }
    return at;
}

} // namespace

namespace {

int blockOf(double sigma)
{
    return int(sigma / BlockSigma);
}

// The Gaussian the small plane adds: the block mean and the interpolation
// blur by about a quarter of a block squared between them.
double restOf(double sigma, int block)
{
    return std::sqrt(std::max(sigma * sigma - block * block / 4.0, 0.25));
}

} // namespace

int wideGaussianReach(double sigma)
{
    const int block = blockOf(sigma);
    if (block < 2)
        return gaussianReach(sigma);
    // The small plane's Gaussian, the blend one block more, and a block cut
    // by the plane's edge one more again.
    return block * (gaussianReach(restOf(sigma, block) / block) + 3);
}

void wideGaussian(FloatPlane& plane, double sigma, PlaneOrigin origin)
{
    const int block = blockOf(sigma);
    if (block < 2 || plane.area() == 0) {
        gaussianBlur(plane, sigma);
        return;
    }
    const int pictureWidth = origin.pictureWidth > 0 ? origin.pictureWidth : plane.width;
    const int pictureHeight = origin.pictureHeight > 0 ? origin.pictureHeight : plane.height;
    FloatPlane small = shrinkByMean(plane, block, origin.x % block, origin.y % block);
    gaussianBlur(small, restOf(sigma, block) / block);
    const std::vector<Between> across = betweenCentres(plane.width, block, (pictureWidth + block - 1) / block,
                                                       origin.x, small.width);
    const std::vector<Between> down = betweenCentres(plane.height, block, (pictureHeight + block - 1) / block,
                                                     origin.y, small.height);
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
