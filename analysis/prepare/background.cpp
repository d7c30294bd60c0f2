#include "analysis/prepare/background.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace isletrix {

namespace {

// The disc's radius in shrunk pixels.
int discRadius(double radius, int block)
{
    return std::max(1, int(std::lround(radius / block)));
}

// Each pixel the minimum (or maximum) over a disc of radius r around it,
// pixels outside the plane left out: a sliding 1-D extreme per disc row
// width, then the extreme of those over the disc's rows. Only the 2r + 1
// rows of 1-D extremes a row of the result reads are held, in a ring per
// width: a plane of them per width would hold a dozen planes at once.
template <class Pick>
FloatPlane discExtreme(const FloatPlane& in, int r, Pick pick, float none)
{
    const int w = in.width, h = in.height;
    std::vector<int> halfWidth(std::size_t(r) + 1);
    for (int dy = 0; dy <= r; ++dy)
        halfWidth[std::size_t(dy)] = int(std::floor(std::sqrt(double(r) * r - double(dy) * dy)));
    // The distinct widths, and which one each row distance uses.
    std::vector<int> widths;
    std::vector<int> slot(std::size_t(r) + 1, -1);
    for (int dy = 0; dy <= r; ++dy) {
        const int hw = halfWidth[std::size_t(dy)];
        if (dy > 0 && hw == halfWidth[std::size_t(dy) - 1]) {
            slot[std::size_t(dy)] = slot[std::size_t(dy) - 1];
            continue;
        }
        slot[std::size_t(dy)] = int(widths.size());
        widths.push_back(hw);
    }
    const auto ringRows = std::size_t(2 * r + 1);
    std::vector<std::vector<float>> rings(widths.size(), std::vector<float>(ringRows * std::size_t(w)));
    const auto ringRow = [&](std::size_t s, int y) {
        return rings[s].data() + std::size_t(y % int(ringRows)) * std::size_t(w);
    };
    const auto extremes = [&](int y) {
        const float* src = in.row(y);
        for (std::size_t s = 0; s < widths.size(); ++s) {
            const int hw = widths[s];
            float* dst = ringRow(s, y);
            for (int x = 0; x < w; ++x) {
                float v = none;
                for (int k = std::max(0, x - hw), end = std::min(w - 1, x + hw); k <= end; ++k)
                    v = pick(v, src[k]);
                dst[x] = v;
            }
        }
    };
    FloatPlane out(w, h);
    for (int y = 0; y < std::min(r, h); ++y)
        extremes(y);
    for (int y = 0; y < h; ++y) {
        if (y + r < h)
            extremes(y + r);
        float* dst = out.row(y);
        std::fill(dst, dst + w, none);
        for (int dy = -r; dy <= r; ++dy) {
            if (y + dy < 0 || y + dy >= h)
                continue;
            const float* src = ringRow(std::size_t(slot[std::size_t(std::abs(dy))]), y + dy);
            for (int x = 0; x < w; ++x)
                dst[x] = pick(dst[x], src[x]);
        }
    }
    return out;
}

// Where a plane lies in its picture, and so where its blocks begin: blocks
// are laid from the picture's corner, so that a part of a picture shrinks
// to the same blocks as the whole.
struct BlockPhase {
    int x;
    int y;
    BlockPhase(PlaneOrigin origin, int block) : x(origin.x % block), y(origin.y % block) {}
};

// Block minimum: each pixel of the result the least of a block x block
// square (smaller at the edges).
FloatPlane shrinkByMinimum(const FloatPlane& in, int block, BlockPhase phase)
{
    FloatPlane out((in.width + phase.x + block - 1) / block, (in.height + phase.y + block - 1) / block);
    std::fill(out.values.begin(), out.values.end(), std::numeric_limits<float>::infinity());
    for (int y = 0; y < in.height; ++y) {
        const float* src = in.row(y);
        float* dst = out.row((y + phase.y) / block);
        for (int x = 0; x < in.width; ++x)
            dst[(x + phase.x) / block] = std::min(dst[(x + phase.x) / block], src[x]);
    }
    return out;
}

// The small plane enlarged back to the full width, row by row: each pixel
// interpolated between the centres of the four blocks around it. Rows of
// the small plane are widened once; a full row is then a blend of two.
// Positions are the picture's, so that a part of it blends as the whole.
class Enlarged {
public:
    Enlarged(const FloatPlane& small, int block, int width, PlaneOrigin origin)
        : block_(block), width_(width), origin_(origin), wide_(small.height)
    {
        const int firstBlock = origin.x / block;
        for (int j = 0; j < small.height; ++j) {
            std::vector<float>& out = wide_[std::size_t(j)];
            out.resize(std::size_t(width));
            const float* in = small.row(j);
            for (int x = 0; x < width; ++x) {
                const double u = (origin.x + x + 0.5) / block - 0.5;
                const int i = int(std::floor(u)) - firstBlock;
                const auto f = float(u - std::floor(u));
                const float left = in[std::clamp(i, 0, small.width - 1)];
                const float right = in[std::clamp(i + 1, 0, small.width - 1)];
                out[std::size_t(x)] = left * (1 - f) + right * f;
            }
        }
    }

    // Row y of the background into `out` (width floats).
    void row(int y, float* out) const
    {
        const double v = (origin_.y + y + 0.5) / block_ - 0.5;
        const int j = int(std::floor(v)) - origin_.y / block_;
        const auto f = float(v - std::floor(v));
        const int last = int(wide_.size()) - 1;
        const float* top = wide_[std::size_t(std::clamp(j, 0, last))].data();
        const float* bottom = wide_[std::size_t(std::clamp(j + 1, 0, last))].data();
        for (int x = 0; x < width_; ++x)
            out[x] = top[x] * (1 - f) + bottom[x] * f;
    }

private:
    int block_;
    int width_;
    PlaneOrigin origin_;
    std::vector<std::vector<float>> wide_;
};

// The grey opening of the plane, shrunk by `block`.
FloatPlane openedSmall(const FloatPlane& plane, double radius, int block, PlaneOrigin origin)
{
    const int r = discRadius(radius, block);
    const FloatPlane small = block > 1 ? shrinkByMinimum(plane, block, BlockPhase(origin, block)) : plane;
    const auto least = [](float a, float b) { return std::min(a, b); };
    const auto most = [](float a, float b) { return std::max(a, b); };
    const float inf = std::numeric_limits<float>::infinity();
    return discExtreme(discExtreme(small, r, least, inf), r, most, -inf);
}

// About ten shrunk pixels across the disc: the opening stays cheap, and
// the block minimum already leans the background towards the darkest.
int blockFor(double radius)
{
    return std::max(1, int(radius / 10));
}

} // namespace

int backgroundReach(double radius)
{
    if (!(radius >= 1))
        return 0;
    // The opening reads 2r shrunk pixels each way, the blend one more, and
    // a block cut by the plane's edge one more again.
    const int block = blockFor(radius);
    return block * (2 * discRadius(radius, block) + 2 + (block > 1 ? 1 : 0));
}

FloatPlane estimateBackground(const FloatPlane& plane, double radius, PlaneOrigin origin)
{
    if (plane.area() == 0 || !(radius >= 1))
        return plane;
    const int block = blockFor(radius);
    FloatPlane opened = openedSmall(plane, radius, block, origin);
    if (block == 1)
        return opened;
    const Enlarged enlarged(opened, block, plane.width, origin);
    FloatPlane background(plane.width, plane.height);
    for (int y = 0; y < plane.height; ++y)
        enlarged.row(y, background.row(y));
    return background;
}

void subtractBackground(FloatPlane& plane, double radius, PlaneOrigin origin)
{
    if (plane.area() == 0 || !(radius >= 1))
        return;
    const int block = blockFor(radius);
    const FloatPlane opened = openedSmall(plane, radius, block, origin);
    std::vector<float> background(std::size_t(plane.width));
    const auto subtract = [&](int y, const float* under) {
        float* row = plane.row(y);
        for (int x = 0; x < plane.width; ++x)
            row[x] = std::max(0.0f, row[x] - under[x]);
    };
    if (block == 1) {
        for (int y = 0; y < plane.height; ++y)
            subtract(y, opened.row(y));
        return;
    }
    const Enlarged enlarged(opened, block, plane.width, origin);
    for (int y = 0; y < plane.height; ++y) {
        enlarged.row(y, background.data());
        subtract(y, background.data());
    }
}

} // namespace isletrix
