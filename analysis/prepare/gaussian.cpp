#include "analysis/prepare/gaussian.h"

#include "analysis/count/row_halves.h"

#include <algorithm>
#include <cmath>

namespace isletrix {

namespace {

// The kernel for a line of `extent` pixels whose ends stand for all beyond.
// Taps reaching past the whole line read its end pixel from anywhere on it,
// so their weights join the outermost tap that still does: the same result
// with a kernel no longer than the line, however large sigma is.
std::vector<float> gaussianKernel(double sigma, int extent)
{
    const long long full = std::max(1LL, (long long)std::ceil(3 * sigma));
    const long long radius = std::min<long long>(full, std::max(extent - 1, 0));
    std::vector<double> weights(std::size_t(2 * radius + 1), 0);
    double sum = 0;
    for (long long i = -full; i <= full; ++i) {
        const double w = std::exp(-0.5 * double(i) * double(i) / (sigma * sigma));
        weights[std::size_t(std::clamp(i, -radius, radius) + radius)] += w;
        sum += w;
    }
    std::vector<float> kernel(weights.size());
    for (std::size_t i = 0; i < kernel.size(); ++i)
        kernel[i] = float(weights[i] / sum);
    return kernel;
}

// Each of the two passes is a multiply-add over whole rows: compiled for the
// widest vectors the processor has. They allocate nothing, so no exception
// has to leave them.
#define ISLETRIX_WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))

// Rows [first, end) of `out`: each the weighted sum of the rows around it
// in `in`, the edge rows standing in for those beyond. Pixel by pixel along
// the row, so the inner loop takes many pixels at once.
ISLETRIX_WIDE_VECTORS void blurColumns(const FloatPlane& in, FloatPlane& out, const std::vector<float>& kernel, int first, int end)
{
    const int radius = int(kernel.size() / 2);
    const int w = in.width;
    for (int y = first; y < end; ++y) {
        float* dst = out.row(y);
        std::fill(dst, dst + w, 0.0f);
        for (int k = -radius; k <= radius; ++k) {
            const float* src = in.row(std::clamp(y + k, 0, in.height - 1));
            const float weight = kernel[std::size_t(k + radius)];
            for (int x = 0; x < w; ++x)
                dst[x] += weight * src[x];
        }
    }
}

// Rows [first, end) blurred along themselves, in place; `padded` holds a
// row and the kernel's radius on either side.
ISLETRIX_WIDE_VECTORS void blurRows(FloatPlane& plane, const std::vector<float>& kernel, int first, int end,
                                    std::vector<float>& padded)
{
    const int radius = int(kernel.size() / 2);
    const int w = plane.width;
    for (int y = first; y < end; ++y) {
        float* row = plane.row(y);
        std::fill(padded.begin(), padded.begin() + radius, row[0]);
        std::copy(row, row + w, padded.begin() + radius);
        std::fill(padded.begin() + radius + w, padded.end(), row[w - 1]);
        std::fill(row, row + w, 0.0f);
        for (int k = 0; k < int(kernel.size()); ++k) {
            const float* src = padded.data() + k;
            const float weight = kernel[std::size_t(k)];
            for (int x = 0; x < w; ++x)
                row[x] += weight * src[x];
        }
    }
}

} // namespace

int gaussianReach(double sigma)
{
    return sigma > 0 ? int(std::max(1.0, std::ceil(3 * sigma))) : 0;
}

void gaussianBlur(FloatPlane& plane, double sigma)
{
    if (!(sigma > 0) || plane.area() == 0)
        return;
    const std::vector<float> down = gaussianKernel(sigma, plane.height);
    const std::vector<float> across = gaussianKernel(sigma, plane.width);
    FloatPlane columns(plane.width, plane.height);
    // Two threads from a few hundred thousand pixels: the work is heavy
    // per pixel, unlike the count's memory-bound passes.
    const bool parallel = plane.area() >= (std::size_t(1) << 18);
    inTwoHalves(parallel, plane.height, plane.height / 2,
                [&](int first, int end) { blurColumns(plane, columns, down, first, end); });
    const std::size_t paddedWidth = std::size_t(plane.width) + across.size();
    std::vector<float> upper(paddedWidth), lower(paddedWidth);
    inTwoHalves(parallel, plane.height, plane.height / 2, [&](int first, int end) {
        blurRows(columns, across, first, end, first == 0 ? upper : lower);
    });
    plane = std::move(columns);
}

} // namespace isletrix
