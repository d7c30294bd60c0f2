#include "analysis/split/distance_map.h"

#include <algorithm>
#include <limits>

namespace isletrix {

namespace {

constexpr std::int64_t Far = std::int64_t(1) << 40;

// The squared distance transform of one line: d[i] = min over j of
// (i - j)^2 + f[j], with the line's two ends outside (f = 0 just beyond).
// `where`, `from` are scratch of n + 2 entries.
void transformLine(const std::int64_t* f, std::int64_t* d, int n, int* where, double* from)
{
    // Parabolas at positions -1 .. n; the two ends are outside, f = 0.
    auto value = [&](int q) { return q < 0 || q >= n ? 0 : f[q]; };
    int k = 0;
    where[0] = -1;
    from[0] = -std::numeric_limits<double>::infinity();
    for (int q = 0; q <= n; ++q) {
        const std::int64_t fq = value(q);
        if (fq >= Far)
            continue;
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
        d[q] = dq * dq + value(where[j]);
    }
}

} // namespace

std::vector<std::uint32_t> squaredDistanceMap(const std::vector<std::uint8_t>& inside, int width, int height)
{
    const std::size_t w = std::size_t(width);
    std::vector<std::uint32_t> out(inside.size(), 0);
    if (width <= 0 || height <= 0)
        return out;
    const int longest = std::max(width, height);
    const auto lineLength = std::size_t(longest);
    std::vector<std::int64_t> f(lineLength), d(lineLength);
    std::vector<int> where(std::size_t(longest) + 2);
    std::vector<double> from(std::size_t(longest) + 2);
    std::vector<std::int64_t> columns(inside.size());
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            f[std::size_t(y)] = inside[std::size_t(y) * w + std::size_t(x)] ? Far : 0;
        transformLine(f.data(), d.data(), height, where.data(), from.data());
        for (int y = 0; y < height; ++y)
            columns[std::size_t(y) * w + std::size_t(x)] = d[std::size_t(y)];
    }
    for (int y = 0; y < height; ++y) {
        const std::int64_t* row = columns.data() + std::size_t(y) * w;
        transformLine(row, d.data(), width, where.data(), from.data());
        for (int x = 0; x < width; ++x)
            out[std::size_t(y) * w + std::size_t(x)] = std::uint32_t(std::min<std::int64_t>(d[std::size_t(x)], 0xFFFFFFFF));
    }
    return out;
}

} // namespace isletrix
