/*
 * Finds the 4-connected cell parts of one tile and measures them. Each row of the mask is cut into
 * runs of cell pixels, runs that share a column with one in the row above are united, and a second
 * pass over the runs turns each root into a part and adds the other runs to it. That pass also
 * records the labels along the tile's sides and which parts touch a neighbouring tile, so that
 * parts can later be merged by adding their sums and widening their bounds.
 */
#include "analysis/tiles/tile_cells.h"

#include <algorithm>
#include <cstring>

namespace isletrix {

// Sums simply add up because the two parts share no pixels, and the perimeter needs no correction
// because runPerimeter already looks across the tile's sides.
void joinPart(CellPart& into, const CellPart& part)
{
    // xMin and firstY move as a pair, since firstY is the row where xMin was found. It can differ
    // from yMin, which is merged on its own below.
    if (part.scanKey() < into.scanKey()) {
        into.xMin = part.xMin;
        into.firstY = part.firstY;
    }
    into.area += part.area;
    into.sumX += part.sumX;
    into.sumY += part.sumY;
    into.perimeter += part.perimeter;
    into.intensitySum += part.intensitySum;
    into.yMin = std::min(into.yMin, part.yMin);
    into.xMax = std::max(into.xMax, part.xMax);
    into.yMax = std::max(into.yMax, part.yMax);
    into.intensityMin = std::min(into.intensityMin, part.intensityMin);
    into.intensityMax = std::max(into.intensityMax, part.intensityMax);
}

namespace {

// A run of cell pixels in one row: columns [x0, x1) of row y, tile
// coordinates.
struct Run {
    int y;
    int x0;
    int x1;
    std::uint32_t parent; // a run of the same region, the root its own
};

// Finds the root, then points every run on the way directly at it.
std::uint32_t rootOf(std::vector<Run>& runs, std::uint32_t r)
{
    std::uint32_t root = r;
    while (runs[root].parent != root)
        root = runs[root].parent;
    while (runs[r].parent != root) {
        const std::uint32_t next = runs[r].parent;
        runs[r].parent = root;
        r = next;
    }
    return root;
}

void unite(std::vector<Run>& runs, std::uint32_t a, std::uint32_t b)
{
    a = rootOf(runs, a);
    b = rootOf(runs, b);
    // The earlier run stays the root, so a root is always the region's first
    // run in row order.
    if (a < b)
        runs[b].parent = a;
    else if (b < a)
        runs[a].parent = b;
}

// The next cell pixel of row[from, end), or end: eight pixels at a time
// through the empty stretches between cells.
int nextCell(const std::uint8_t* row, int from, int end)
{
    while (from + 8 <= end) {
        // The lowest set bit lies in the first nonzero byte on a little-endian machine: with bytes
        // 0, 0, 1 the count of trailing zeros is 16, and 16 / 8 gives offset 2. memcpy allows an
        // unaligned start.
        std::uint64_t word;
        std::memcpy(&word, row + from, 8);
        if (word != 0)
            return from + __builtin_ctzll(word) / 8;
        from += 8;
    }
    while (from < end && row[from] == 0)
        ++from;
    return from;
}

// The first pixel of row[from, end) outside a cell, or end. Cell pixels must be exactly 1: the XOR
// leaves a nonzero byte wherever one differs.
int nextGap(const std::uint8_t* row, int from, int end)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    while (from + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, row + from, 8);
        if (word != Ones)
            return from + __builtin_ctzll(word ^ Ones) / 8;
        from += 8;
    }
    while (from < end && row[from] != 0)
        ++from;
    return from;
}

void findRuns(const TileMask& mask, std::vector<Run>& runs)
{
    runs.clear();
    std::size_t previous = 0; // the previous row's first run
    for (int y = 0; y < mask.height; ++y) {
        const std::uint8_t* row = mask.row(y);
        const std::size_t current = runs.size();
        // Both rows' runs go from left to right, so this index only moves forward and the row
        // above is not searched again for each run.
        std::size_t above = previous;
        for (int x = nextCell(row, 0, mask.width); x < mask.width; x = nextCell(row, x, mask.width)) {
            const int end = nextGap(row, x, mask.width);
            const auto r = std::uint32_t(runs.size());
            runs.push_back({y, x, end, r});
            // Runs of the row above that share a column with this one.
            while (above < current && runs[above].x1 <= x)
                ++above;
            // Sharing a column is what makes this 4-connected: a run above at [2, 5) does not
            // touch one at [5, 8), which meets it only at a corner.
            for (std::size_t a = above; a < current && runs[a].x0 < end; ++a)
                unite(runs, r, std::uint32_t(a));
            // A run above that ends by this run's end cannot reach the next one. One that goes on
            // farther is kept, as it may join several runs of this row.
            if (above < current && runs[above].x1 <= end)
                ++above;
            x = end;
        }
        previous = current;
    }
}

// The edges between the run's pixels and pixels outside every cell.
std::uint64_t runPerimeter(const TileMask& mask, const Run& run)
{
    const std::uint8_t* row = mask.row(run.y);
    const std::uint8_t* above = row - mask.stride();
    const std::uint8_t* below = row + mask.stride();
    // Reads one pixel past the run on each side, and the rows above and below, so the mask needs a
    // ring of one pixel around the tile, holding the neighbours' pixels where there are any.
    unsigned neighbours = unsigned(row[run.x0 - 1]) + unsigned(row[run.x1]);
    for (int x = run.x0; x < run.x1; ++x)
        neighbours += unsigned(above[x]) + unsigned(below[x]);
    // A run of n pixels has 2n + 2 outer edges, less one for each cell pixel against it. Three
    // pixels alone give 8; with two cell pixels above them, 6.
    return 2 * std::uint64_t(run.x1 - run.x0) + 2 - neighbours;
}

} // namespace

void findTileCells(const TileMask& mask, const TileNeighbours& neighbours, bool measure, bool withLabels,
                   TileCells& out)
{
    // Kept per thread so that its storage is reused from tile to tile.
    thread_local std::vector<Run> runs;
    findRuns(mask, runs);
    out.parts.clear();
    out.open.clear();
    const auto w = std::size_t(mask.width);
    const auto h = std::size_t(mask.height);
    out.topRow.assign(w, 0);
    out.bottomRow.assign(w, 0);
    out.leftColumn.assign(h, 0);
    out.rightColumn.assign(h, 0);
    if (withLabels)
        out.labels.assign(w * h, 0);
    else
        out.labels.clear();
    // A root is its region's first run, so parts are numbered as their
    // roots come; every other run's root is already numbered.
    thread_local std::vector<std::uint32_t> partOf;
    // Values left from an earlier tile do no harm: each entry is written before a later run of the
    // same region reads it.
    partOf.resize(runs.size());
    const bool intensity = measure && !mask.intensity.empty();
    for (std::uint32_t r = 0; r < runs.size(); ++r) {
        const std::uint32_t root = rootOf(runs, r);
        const Run& run = runs[r];
        // From here on, coordinates are the whole picture's, and gx1 is the last column itself,
        // not one past it.
        const int gx0 = mask.left + run.x0;
        const int gx1 = mask.left + run.x1 - 1;
        const int gy = mask.top + run.y;
        std::uint32_t p;
        if (root == r) {
            p = std::uint32_t(out.parts.size());
            CellPart part;
            part.xMin = gx0;
            part.firstY = part.yMin = part.yMax = gy;
            part.xMax = gx1;
            // Lets the first sample set the minimum; put back to 0 at the end when no intensity is
            // read.
            part.intensityMin = UINT32_MAX;
            out.parts.push_back(part);
            out.open.push_back(0);
        } else {
            p = partOf[root];
            CellPart& part = out.parts[p];
            // Kept even when nothing is measured, because joinPart compares parts by their scan
            // key. The strict test keeps the topmost row among those that reach the same xMin.
            if (gx0 < part.xMin) {
                part.xMin = gx0;
                part.firstY = gy;
            }
        }
        partOf[r] = p;
        CellPart& part = out.parts[p];
        const std::uint64_t length = std::uint64_t(run.x1 - run.x0);
        if (measure) {
            part.area += length;
            // The sum of the run's columns: from 10 with length 3 it is 30 + 3 = 33, that is 10 +
            // 11 + 12.
            part.sumX += length * std::uint64_t(gx0) + length * (length - 1) / 2;
            part.sumY += length * std::uint64_t(gy);
            part.xMax = std::max(part.xMax, gx1);
            part.yMax = gy; // rows come in order
            part.perimeter += runPerimeter(mask, run);
            if (intensity) {
                // The intensities have the same ring as the mask, hence the extra row and column
                // skipped.
                const std::uint16_t* values = mask.intensity.data() + std::size_t(run.y + 1) * mask.stride() + 1;
                for (int x = run.x0; x < run.x1; ++x) {
                    const std::uint32_t v = values[x];
                    part.intensitySum += v;
                    part.intensityMin = std::min(part.intensityMin, v);
                    part.intensityMax = std::max(part.intensityMax, v);
                }
            }
        }
        const std::uint32_t label = p + 1;
        // Side labels are written whether or not a neighbour exists; seamsOf picks the sides that
        // matter.
        if (run.y == 0)
            std::fill(out.topRow.begin() + run.x0, out.topRow.begin() + run.x1, label);
        if (std::size_t(run.y) == h - 1)
            std::fill(out.bottomRow.begin() + run.x0, out.bottomRow.begin() + run.x1, label);
        if (run.x0 == 0)
            out.leftColumn[std::size_t(run.y)] = label;
        if (std::size_t(run.x1) == w)
            out.rightColumn[std::size_t(run.y)] = label;
        // One run on a side with a neighbour is enough to open the whole part. A part that touches
        // only the picture's own border stays closed, as nothing can be added to it.
        if ((run.y == 0 && neighbours.top) || (std::size_t(run.y) == h - 1 && neighbours.bottom)
            || (run.x0 == 0 && neighbours.left) || (std::size_t(run.x1) == w && neighbours.right))
            out.open[p] = 1;
        if (withLabels) {
            std::uint32_t* labels = out.labels.data() + std::size_t(run.y) * w;
            std::fill(labels + run.x0, labels + run.x1, label);
        }
    }
    if (!intensity)
        for (CellPart& part : out.parts)
            part.intensityMin = 0;
}

} // namespace isletrix
