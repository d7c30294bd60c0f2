#include "analysis/prepare/background.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace isletrix {

namespace {

// Each pixel the minimum (or maximum) over a disc of radius r around it,
// pixels outside the plane left out: a sliding 1-D extreme per disc row
// width, then the extreme of those over the disc's rows.
template <class Pick>
FloatPlane discExtreme(const FloatPlane& in, int r, Pick pick, float none)
{
    const int w = in.width, h = in.height;
    std::vector<int> halfWidth(std::size_t(r) + 1);
    for (int dy = 0; dy <= r; ++dy)
        halfWidth[std::size_t(dy)] = int(std::floor(std::sqrt(double(r) * r - double(dy) * dy)));
    // The 1-D extreme of every row over each half-width the disc uses.
    std::vector<FloatPlane> rows;
    std::vector<int> slot(std::size_t(r) + 1, -1);
    for (int dy = 0; dy <= r; ++dy) {
        const int hw = halfWidth[std::size_t(dy)];
        if (dy > 0 && hw == halfWidth[std::size_t(dy) - 1]) {
            slot[std::size_t(dy)] = slot[std::size_t(dy) - 1];
            continue;
        }
        FloatPlane out(w, h);
        for (int y = 0; y < h; ++y) {
            const float* src = in.row(y);
            float* dst = out.row(y);
            for (int x = 0; x < w; ++x) {
                float v = none;
                for (int k = std::max(0, x - hw), end = std::min(w - 1, x + hw); k <= end; ++k)
                    v = pick(v, src[k]);
                dst[x] = v;
            }
        }
        slot[std::size_t(dy)] = int(rows.size());
        rows.push_back(std::move(out));
    }
    FloatPlane out(w, h);
    for (int y = 0; y < h; ++y) {
        float* dst = out.row(y);
        std::fill(dst, dst + w, none);
        for (int dy = -r; dy <= r; ++dy) {
            if (y + dy < 0 || y + dy >= h)
                continue;
            const float* src = rows[std::size_t(slot[std::size_t(std::abs(dy))])].row(y + dy);
            for (int x = 0; x < w; ++x)
                dst[x] = pick(dst[x], src[x]);
        }
    }
    return out;
}

// Block minimum: each pixel of the result the least of a block x block
// square (smaller at the right and bottom edges).
FloatPlane shrinkByMinimum(const FloatPlane& in, int block)
{
    FloatPlane out((in.width + block - 1) / block, (in.height + block - 1) / block);
    std::fill(out.values.begin(), out.values.end(), std::numeric_limits<float>::infinity());
    for (int y = 0; y < in.height; ++y) {
        const float* src = in.row(y);
        float* dst = out.row(y / block);
        for (int x = 0; x < in.width; ++x)
            dst[x / block] = std::min(dst[x / block], src[x]);
    }
    return out;
}

// Enlarged back to width x height, each pixel interpolated between the
// centres of the four blocks around it.
FloatPlane enlarge(const FloatPlane& small, int block, int width, int height)
{
    FloatPlane out(width, height);
    const auto at = [&](int x, int y) {
        return small.row(std::clamp(y, 0, small.height - 1))[std::clamp(x, 0, small.width - 1)];
    };
    std::vector<int> x0(std::size_t(width), 0);
    std::vector<float> fx(std::size_t(width), 0);
    for (int x = 0; x < width; ++x) {
        const double u = (x + 0.5) / block - 0.5;
        x0[std::size_t(x)] = int(std::floor(u));
        fx[std::size_t(x)] = float(u - std::floor(u));
    }
    for (int y = 0; y < height; ++y) {
        const double v = (y + 0.5) / block - 0.5;
        const int y0 = int(std::floor(v));
        const float fy = float(v - std::floor(v));
        float* dst = out.row(y);
        for (int x = 0; x < width; ++x) {
            const int i = x0[std::size_t(x)];
            const float f = fx[std::size_t(x)];
            const float top = at(i, y0) * (1 - f) + at(i + 1, y0) * f;
            const float bottom = at(i, y0 + 1) * (1 - f) + at(i + 1, y0 + 1) * f;
            dst[x] = top * (1 - fy) + bottom * fy;
        }
    }
    return out;
}

} // namespace

FloatPlane estimateBackground(const FloatPlane& plane, double radius)
{
    if (plane.area() == 0 || !(radius >= 1))
        return plane;
    // About ten shrunk pixels across the disc: the opening stays cheap, and
    // the block minimum already leans the background towards the darkest.
    const int block = std::max(1, int(radius / 10));
    const int r = std::max(1, int(std::lround(radius / block)));
    const FloatPlane small = block > 1 ? shrinkByMinimum(plane, block) : plane;
    const auto least = [](float a, float b) { return std::min(a, b); };
    const auto most = [](float a, float b) { return std::max(a, b); };
    const float inf = std::numeric_limits<float>::infinity();
    const FloatPlane opened = discExtreme(discExtreme(small, r, least, inf), r, most, -inf);
    if (block == 1)
        return opened;
    return enlarge(opened, block, plane.width, plane.height);
}

void subtractBackground(FloatPlane& plane, double radius)
{
    const FloatPlane background = estimateBackground(plane, radius);
    for (std::size_t i = 0; i < plane.area(); ++i)
        plane.values[i] = std::max(0.0f, plane.values[i] - background.values[i]);
}

} // namespace isletrix
