/*
 * Parts a piece of white pixels by straight lines between two notches of its border. A running-sum
 * table gives the white count of a square in four reads, and the notch finder scores border pixels
 * from it. Pairs of the deepest notches are tried shortest first, and a trial flood fill measures
 * what lies on either side of each line. An accepted line is stored and both sides go back on a
 * stack, until no waiting piece yields a cut. The steps share the caller's marks: the low three
 * bits are borrowed for one piece at a time and cleared before the next, while the cut mark stays.
 */
#include "analysis/split/notch_cuts.h"

#include "analysis/split/pixel_links.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace isletrix {

// Entry (u, v) of the table holds the white pixels with x < u and y < v. The spare first row and
// column let a square touching the picture's edge be read without a special case.
WhiteSums::WhiteSums(const WhiteMask& mask)
    : width_(mask.width), height_(mask.height), sums_(std::size_t(mask.width + 1) * std::size_t(mask.height + 1))
{
    // The first row and column are zero; the loop writes the rest.
    const auto stride = std::size_t(width_ + 1);
    std::fill(sums_.begin(), sums_.begin() + std::ptrdiff_t(stride), 0);
    for (int y = 1; y <= height_; ++y)
        sums_[std::size_t(y) * stride] = 0;
    for (int y = 0; y < height_; ++y) {
        std::uint32_t row = 0;
        for (int x = 0; x < width_; ++x) {
            row += mask.white(x, y);
            // The entry above already covers the earlier rows, so adding this row's running count
            // completes the rectangle.
            sums_[std::size_t(y + 1) * stride + std::size_t(x + 1)] = sums_[std::size_t(y) * stride + std::size_t(x + 1)] + row;
        }
    }
}

// Clips the square to the picture for the count, but returns the full square's area: pixels beyond
// the edge weigh as black. With half 3 at x = 1, columns 0 to 4 are counted, yet the area stays
// 49.
std::pair<int, int> WhiteSums::around(int x, int y, int half) const
{
    const int left = std::max(0, x - half), right = std::min(width_, x + half + 1);
    const int top = std::max(0, y - half), bottom = std::min(height_, y + half + 1);
    const auto stride = std::size_t(width_ + 1);
    const auto at = [&](int u, int v) { return std::int64_t(sums_[std::size_t(v) * stride + std::size_t(u)]); };
    // The left and top strips are taken off and their shared corner, removed twice, is added back.
    // The entries are widened to signed 64 bits because the sum may dip below zero on the way.
    const std::int64_t white = at(right, bottom) - at(left, bottom) - at(right, top) + at(left, top);
    return {int(white), (2 * half + 1) * (2 * half + 1)};
}

// A smallestRadius of 5 gives half 5, so a straight border fills 6 of 11 rows, 66 of 121 pixels.
// With notchShare 0.585 a notch needs 0.115 more, which is 80 pixels. half_ must be set before
// straight_, which uses it. The view is held by reference and must outlive the finder.
NotchFinder::NotchFinder(const PieceView& view, const NeckRules& rules)
    : view_(view), half_(std::clamp(int(std::lround(rules.smallestRadius)), 3, 12)),
      straight_(double(half_ + 1) / (2 * half_ + 1)), deepEnough_(rules.notchShare - 0.5 + 0.03)
{
}

double NotchFinder::depth(std::uint32_t p) const
{
    // With all four neighbours white the pixel is inside, not on the border.
    if (view_.links[p] == 0xF)
        return 0;
    const auto width = std::uint32_t(view_.mask.width);
    const auto [white, all] = view_.sums.around(int(p % width), int(p / width), half_);
    const double depth = double(white) / all - straight_;
    return depth >= deepEnough_ ? depth : 0;
}

// Scans the whole square, up to 625 pixels at half 12, so callers ask for depth() first.
bool NotchFinder::nearCut(std::uint32_t p) const
{
    const auto width = std::uint32_t(view_.mask.width);
    const int x = int(p % width), y = int(p / width);
    for (int dy = -half_; dy <= half_; ++dy)
        for (int dx = -half_; dx <= half_; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u >= 0 && v >= 0 && u < view_.mask.width && v < view_.mask.height
                && (view_.marks[std::size_t(v) * width + std::size_t(u)] & view_.cutMark))
                return true;
        }
    return false;
}

namespace {

constexpr std::uint8_t InPiece = 1, Blocked = 2, Reached = 4, Own = InPiece | Blocked | Reached;

struct Notch {
    std::uint32_t at;
    double depth; // white share above that of a straight border
};

// The 8-connected line from a to b, ends included.
void lineBetween(std::uint32_t a, std::uint32_t b, std::uint32_t width, std::vector<std::uint32_t>& line)
{
    line.clear();
    int x0 = int(a % width), y0 = int(a / width);
    const int x1 = int(b % width), y1 = int(b / width);
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        line.push_back(std::uint32_t(y0) * width + std::uint32_t(x0));
        if (x0 == x1 && y0 == y1)
            return;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// A straight cut from notch to notch is at most this share of the
// narrower side's width: two discs overlapping by under half the smaller
// radius leave a neck of at most 0.84 of the smaller diameter.
constexpr double NotchNeck = 0.9;

// A side of a trial cut. The peak stays squared, as in the distance map, until basin() takes its
// root.
struct Part {
    std::vector<std::uint32_t> pixels;
    double peak = 0; // squared
    std::uint32_t top = 0; // where
    Basin basin() const { return {std::sqrt(peak), double(pixels.size())}; }
};

} // namespace

std::vector<std::vector<std::uint32_t>> notchCuts(const std::vector<std::uint32_t>& piece, const PieceView& view,
                                                  const NeckRules& rules, double sliverShare, double seedSpacing)
{
    std::vector<std::vector<std::uint32_t>> cuts;
    const auto width = std::uint32_t(view.mask.width);
    const double smallestArea = M_PI * rules.smallestRadius * rules.smallestRadius;
    // Two sides must each hold the smallest disc: at radius 5 that is 78.5 pixels, so a piece of
    // 157 or fewer is left whole.
    if (double(piece.size()) < 2 * smallestArea)
        return cuts;
    const NotchFinder finder(view, rules);
    const int half = finder.half();
    std::vector<std::vector<std::uint32_t>> waiting{piece};
    std::vector<std::uint32_t> line, queue;
    while (!waiting.empty()) {
        std::vector<std::uint32_t> pixels = std::move(waiting.back());
        waiting.pop_back();
        if (double(pixels.size()) < 2 * smallestArea)
            continue;
        // Marks this piece alone, so that the line test and the fills below cannot stray into a
        // neighbouring piece.
        for (const std::uint32_t p : pixels)
            view.marks[p] |= InPiece;
        // Notches: border pixels (next to black of the picture, not to a
        // cut) where the square holds clearly more white than a straight
        // border would; the deepest of each neighbourhood.
        std::vector<Notch> notches;
        double peak = 0;
        for (const std::uint32_t p : pixels) {
            peak = std::max(peak, double(view.mask.distance[p]));
            const double depth = finder.depth(p);
            if (depth > 0 && !finder.nearCut(p))
                notches.push_back({p, depth});
        }
        // Deepest first, so that a notch is dropped only in favour of one at least as deep within
        // `half` pixels.
        std::sort(notches.begin(), notches.end(), [](const Notch& a, const Notch& b) { return a.depth > b.depth; });
        std::vector<Notch> deepest;
        for (const Notch& n : notches) {
            const bool near = std::any_of(deepest.begin(), deepest.end(), [&](const Notch& d) {
                return squaredGap(d.at, n.at, width) <= half * half;
            });
            if (!near)
                deepest.push_back(n);
        }
        // Pairs, shortest first, no longer than a neck of the widest disc.
        struct Pair {
            std::uint32_t a, b;
            double length;
        };
        std::vector<Pair> pairs;
        const double longest = rules.longestNeck * 2 * std::sqrt(peak);
        for (std::size_t i = 0; i < deepest.size(); ++i)
            for (std::size_t j = i + 1; j < deepest.size(); ++j) {
                // The added 1 counts both end pixels: notches 3 apart in a row make a line of 4.
                const double length = std::sqrt(squaredGap(deepest[i].at, deepest[j].at, width)) + 1;
                if (length <= longest)
                    pairs.push_back({deepest[i].at, deepest[j].at, length});
            }
        // The first pair to pass all tests ends the search, so the order makes the shortest
        // acceptable cut win.
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.length < b.length; });

        bool cut = false;
        for (const Pair& pair : pairs) {
            lineBetween(pair.a, pair.b, width, line);
            // A line that crosses black or an earlier cut leaves the piece and is no cut through
            // it.
            if (!std::all_of(line.begin(), line.end(), [&](std::uint32_t p) { return view.marks[p] & InPiece; }))
                continue;
            for (const std::uint32_t p : line)
                view.marks[p] |= Blocked;
            // The two sides, each filled from a pixel next to the line.
            Part sides[2];
            // Only exactly 2 passes: with 0 or 1 the line parts nothing, and 3 marks a third side,
            // where the scan stops early.
            int found = 0;
            for (const std::uint32_t from : pixels) {
                if (view.marks[from] & (Blocked | Reached))
                    continue;
                if (found == 2) {
                    found = 3; // a third side: a cut off corner, not two cells
                    break;
                }
                Part& side = sides[found++];
                queue.assign(1, from);
                view.marks[from] |= Reached;
                for (std::size_t next = 0; next < queue.size(); ++next) {
                    const std::uint32_t p = queue[next];
                    if (double(view.mask.distance[p]) > side.peak) {
                        side.peak = double(view.mask.distance[p]);
                        side.top = p;
                    }
                    forLinked(p, view.links[p], width, [&](std::uint32_t q) {
                        // The links also lead to white pixels on earlier cuts, hence the InPiece
                        // test.
                        if ((view.marks[q] & InPiece) && !(view.marks[q] & (Blocked | Reached))) {
                            view.marks[q] |= Reached;
                            queue.push_back(q);
                        }
                    });
                }
                side.pixels = queue;
            }
            // Undone before any verdict, so the next pair starts from a clean piece; InPiece stays
            // for its line test.
            for (const std::uint32_t p : pixels)
                view.marks[p] &= std::uint8_t(~(Blocked | Reached));
            if (found != 2)
                continue;
            const double narrower = std::min(sides[0].basin().radius(), sides[1].basin().radius());
            // With a narrower radius of 10 the cut may be at most 18 long.
            const bool cells = narrower >= rules.smallestRadius && pair.length <= NotchNeck * 2 * narrower
                && !sides[0].basin().sliver(sliverShare) && !sides[1].basin().sliver(sliverShare);
            if (!cells || squaredGap(sides[0].top, sides[1].top, width) < seedSpacing * seedSpacing)
                continue;
            cuts.push_back(line);
            // All three borrowed bits go before the sides are queued, as each side is marked
            // afresh when its turn comes.
            for (const std::uint32_t p : pixels)
                view.marks[p] &= std::uint8_t(~Own);
            for (const std::uint32_t p : line)
                view.marks[p] |= view.cutMark;
            // Neither side contains the line's pixels, so the pieces shrink with each cut and the
            // loop ends. The pairs and peak belong to the undivided piece, hence the break: each
            // side finds its own.
            waiting.push_back(std::move(sides[0].pixels));
            waiting.push_back(std::move(sides[1].pixels));
            cut = true;
            break;
        }
        // After a cut the bits are already cleared; a piece left whole is cleared here.
        if (!cut)
            for (const std::uint32_t p : pixels)
                view.marks[p] &= std::uint8_t(~Own);
    }
    // Cuts come in the order they were found. Each holds at least its two notches, so a caller may
    // read its front().
    return cuts;
}

} // namespace isletrix
