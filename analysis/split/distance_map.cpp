#include "analysis/split/distance_map.h"

#include "analysis/count/row_halves.h"

#include <algorithm>
#include <limits>

namespace isletrix {

namespace {

// The squared distance transform of one row given each pixel's squared
// distance f along its column: d[x] = min over u of (x - u)^2 + f[u], with
// the row's two ends outside (f = 0 just beyond). A lower envelope of
// parabolas; `where`, `from` are scratch of n + 2 entries.
void transformRow(const std::int64_t* f, std::uint32_t* d, int n, int* where, double* from)
{
    auto value = [&](int q) { return q < 0 || q >= n ? std::int64_t(0) : f[q]; };
    int k = 0;
    where[0] = -1;
    from[0] = -std::numeric_limits<double>::infinity();
    for (int q = 0; q <= n; ++q) {
        const std::int64_t fq = value(q);
        // Drop the parabolas this one hides; the first reaches from -inf,
        // so it is never dropped.
        double s = 0;
        for (;; --k) {
            const int v = where[k];
            s = (double(fq + std::int64_t(q) * q) - double(value(v) + std::int64_t(v) * v)) / (2.0 * (q - v));
            if (s > from[k])
                break;
        }
        ++k;
        where[k] = q;
        from[k] = s;
    }
    int j = 0;
    for (int q = 0; q < n; ++q) {
        while (j < k && from[j + 1] < q)
            ++j;
        const std::int64_t dq = q - where[j];
        d[q] = std::uint32_t(std::min<std::int64_t>(dq * dq + value(where[j]), 0xFFFFFFFF));
    }
}

} // namespace

// First each pixel's distance along its column, by a sweep down and one up
// (row by row, so memory is read in order), then the rows; on big pictures
// two threads take half the columns, then half the rows, each. In a row, a cell
// pixel's nearest outside pixel lies within its run of cell pixels or is one
// of the two that bound it: each run is transformed alone.
BigVector<std::uint32_t> squaredDistanceMap(const std::uint8_t* inside, int width, int height)
{
    const std::size_t w = std::size_t(width);
    if (width <= 0 || height <= 0)
        return {};
    // Every pixel is written by the column sweeps.
    BigVector<std::uint32_t> out(w * std::size_t(height));
    // Columns [left, right): down, then up.
    auto columns = [&](std::size_t left, std::size_t right) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = inside + std::size_t(y) * w;
            std::uint32_t* here = out.data() + std::size_t(y) * w;
            const std::uint32_t* above = y > 0 ? here - w : nullptr;
            for (std::size_t x = left; x < right; ++x)
                here[x] = in[x] ? (above ? above[x] : 0) + 1 : 0;
        }
        for (int y = height - 1; y >= 0; --y) {
            std::uint32_t* here = out.data() + std::size_t(y) * w;
            const std::uint32_t* below = y + 1 < height ? here + w : nullptr;
            for (std::size_t x = left; x < right; ++x)
                here[x] = std::min(here[x], (below ? below[x] : 0) + 1) * (here[x] != 0);
        }
    };
    struct Scratch {
        explicit Scratch(std::size_t n) : f(n), where(n + 2), from(n + 2) {}
        std::vector<std::int64_t> f;
        std::vector<int> where;
        std::vector<double> from;
    };
    // Rows [top, bottom), run by run.
    auto rows = [&](int top, int bottom, Scratch& scratch) {
        for (int y = top; y < bottom; ++y) {
            std::uint32_t* row = out.data() + std::size_t(y) * w;
            for (int x = 0; x < width;) {
                if (row[x] == 0) {
                    ++x;
                    continue;
                }
                int end = x;
                for (; end < width && row[end] != 0; ++end)
                    scratch.f[std::size_t(end - x)] = std::int64_t(row[end]) * row[end];
                transformRow(scratch.f.data(), row + x, end - x, scratch.where.data(), scratch.from.data());
                x = end;
            }
        }
    };
    Scratch upper(w), lower(w);
    // Big pictures: each step shared by two threads.
    const bool parallel = out.size() >= (std::size_t(1) << 17);
    inTwoHalves(parallel, width, width / 2,
                [&](int left, int right) { columns(std::size_t(left), std::size_t(right)); });
    inTwoHalves(parallel, height, height / 2,
                [&](int top, int bottom) { rows(top, bottom, top == 0 ? upper : lower); });
    return out;
}

} // namespace isletrix
