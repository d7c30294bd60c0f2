#include "analysis/prepare/fill_holes.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace isletrix {

namespace {

// A row's stretch of non-white pixels [begin, end).
struct Run {
    int y;
    int begin;
    int end;
};

std::uint32_t root(std::vector<std::uint32_t>& parent, std::uint32_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

} // namespace

namespace {

void fill(Picture& mask, std::int64_t maxArea, const MaskEdges& edges, std::vector<std::uint8_t>* uncertain)
{
    const int w = mask.width(), h = mask.height();
    const auto known = [&](int x, int y) {
        return !uncertain || !(*uncertain)[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    };
    // The non-white runs row by row, joined 8-connectedly with the runs of
    // the row above: whole runs, not pixels, go through the union-find.
    std::vector<Run> runs;
    std::vector<std::uint32_t> parent;
    std::size_t above = 0, aboveEnd = 0; // the row above's runs
    for (int y = 0; y < h; ++y) {
        const Color* row = mask.row(y);
        const std::size_t first = runs.size();
        for (int x = 0; x < w;) {
            if (row[x] == CellColor || !known(x, y)) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < w && row[x] != CellColor && known(x, y))
                ++x;
            const auto index = std::uint32_t(runs.size());
            runs.push_back({y, begin, x});
            parent.push_back(index);
            // Runs above overlapping [begin - 1, x + 1).
            while (above < aboveEnd && runs[above].end < begin)
                ++above;
            for (std::size_t a = above; a < aboveEnd && runs[a].begin <= x; ++a) {
                const std::uint32_t ra = root(parent, std::uint32_t(a)), rb = root(parent, index);
                if (ra != rb)
                    parent[std::max(ra, rb)] = std::min(ra, rb);
            }
            // The last run above that reached this one may reach the next.
            while (above < aboveEnd && runs[above].end < x)
                ++above;
        }
        above = first;
        aboveEnd = runs.size();
    }
    // Each group's area, whether it reaches the picture's edge, and whether
    // it may go on beyond a cut edge or through a pixel not known.
    std::vector<std::int64_t> area(runs.size(), 0);
    std::vector<std::uint8_t> outside(runs.size(), 0);
    std::vector<std::uint8_t> open(uncertain ? runs.size() : 0, 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        const std::uint32_t r = root(parent, std::uint32_t(i));
        area[r] += run.end - run.begin;
        if ((run.y == 0 && edges.top) || (run.y == h - 1 && edges.bottom) || (run.begin == 0 && edges.left)
            || (run.end == w && edges.right))
            outside[r] = 1;
        if (!uncertain)
            continue;
        bool beyond = (run.y == 0 && !edges.top) || (run.y == h - 1 && !edges.bottom)
                      || (run.begin == 0 && !edges.left) || (run.end == w && !edges.right);
        for (int y = std::max(0, run.y - 1); y <= std::min(h - 1, run.y + 1) && !beyond; ++y)
            for (int x = std::max(0, run.begin - 1); x <= std::min(w - 1, run.end) && !beyond; ++x)
                beyond = !known(x, y);
        if (beyond)
            open[r] = 1;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::uint32_t r = root(parent, std::uint32_t(i));
        if (outside[r] || area[r] > maxArea)
            continue;
        Color* row = mask.row(runs[i].y);
        if (uncertain && open[r]) {
            std::fill(uncertain->begin() + std::ptrdiff_t(std::size_t(runs[i].y) * std::size_t(w) + std::size_t(runs[i].begin)),
                      uncertain->begin() + std::ptrdiff_t(std::size_t(runs[i].y) * std::size_t(w) + std::size_t(runs[i].end)), 1);
            continue;
        }
        std::fill(row + runs[i].begin, row + runs[i].end, CellColor);
    }
}

} // namespace

void fillHoles(Picture& mask, std::int64_t maxArea)
{
    if (mask.width() < 3 || mask.height() < 3)
        return;
    fill(mask, maxArea, MaskEdges{}, nullptr);
}

void fillHoles(Picture& mask, std::int64_t maxArea, const MaskEdges& edges, std::vector<std::uint8_t>& uncertain)
{
    fill(mask, maxArea, edges, &uncertain);
}

} // namespace isletrix
