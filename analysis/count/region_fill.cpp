#include "analysis/count/region_fill.h"

#include "analysis/count/row_scan.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace isletrix {

std::size_t RegionFill::StartFill(Picture& work, Point seed, Color fillColor)
{
    if (fillColor == CellColor || work.pixel(seed.X, seed.Y) != CellColor)
        return 0;
    return FillRegion(work, seed, fillColor);
}

// Scan-line fill: claim(x, y) paints the white run through a point and
// returns it (empty when painted meanwhile through another run); push(y,
// left, right) queues one seed for every white run of row y touching it.
// Every pixel of the region is painted once; pixels outside it are only read.
template <class Claim, class Push>
std::size_t RegionFill::spanFill(Point p, int height, Claim claim, Push push)
{
    std::size_t painted = 0;
    pending_.clear();
    pending_.push_back({p.X, p.Y});
    while (!pending_.empty()) {
        const Seed s = pending_.back();
        pending_.pop_back();
        const auto [left, right] = claim(s.x, s.y);
        painted += std::size_t(right - left);
        if (left == right)
            continue;
        if (s.y > 0)
            push(s.y - 1, left, right);
        if (s.y + 1 < height)
            push(s.y + 1, left, right);
    }
    return painted;
}

std::size_t RegionFill::FillRegion(Picture& work, Point p, Color fillColor)
{
    const int width = work.width();
    const auto claim = [&](int x, int y) {
        Color* row = work.row(y);
        if (row[x] != CellColor)
            return std::pair{x, x};
        const std::pair run{rowscan::whiteRunStart(row, x), rowscan::whiteRunEnd(row, x + 1, width)};
        std::fill(row + run.first, row + run.second, fillColor);
        return run;
    };
    return spanFill(p, work.height(), claim,
                    [&](int y, int left, int right) { pushRuns(work.row(y), y, left, right); });
}

void RegionFill::pushRuns(const Color* row, int y, int left, int right)
{
    for (int x = rowscan::nextWhite(row, left, right); x < right;
         x = rowscan::nextWhite(row, x, right)) {
        pending_.push_back({x, y});
        x = rowscan::whiteRunEnd(row, x + 1, right);
    }
}


namespace {

constexpr std::uint64_t AllBits = ~std::uint64_t(0);

// Bits at positions >= from within the word.
constexpr std::uint64_t bitsFrom(int from) { return AllBits << (from & 63); }
// Bits at positions < to within the word (all of them for to == 64).
constexpr std::uint64_t bitsBelow(int to) { return to >= 64 ? AllBits : ~(AllBits << to); }

// Leftmost x of the run of set bits that holds bit `from`.
int bitRunStart(const std::uint64_t* bits, int from)
{
    int w = from >> 6;
    std::uint64_t clear = ~bits[w] & bitsBelow(from & 63);
    while (clear == 0) {
        if (w == 0)
            return 0;
        clear = ~bits[--w];
    }
    return w * 64 + 64 - std::countl_zero(clear);
}

// One past the rightmost x of the run of set bits that holds bit `from`.
// Padding bits are clear, so the run ends inside the row unless the row
// fills its last word.
int bitRunEnd(const std::uint64_t* bits, int from, std::size_t words)
{
    std::size_t w = std::size_t(from >> 6);
    std::uint64_t clear = ~bits[w] & bitsFrom(from);
    while (clear == 0) {
        if (++w == words)
            return int(words * 64);
        clear = ~bits[w];
    }
    return int(w * 64) + std::countr_zero(clear);
}

// Mask of the positions of word w that lie in [left, right).
std::uint64_t spanMask(int w, int left, int right)
{
    const int base = w * 64;
    std::uint64_t mask = AllBits;
    if (left > base)
        mask &= bitsFrom(left);
    if (right < base + 64)
        mask &= bitsBelow(right - base);
    return mask;
}

void clearBits(std::uint64_t* bits, int left, int right)
{
    for (int w = left >> 6; w <= (right - 1) >> 6; ++w)
        bits[w] &= ~spanMask(w, left, right);
}

} // namespace

std::size_t RegionFill::StartFill(Picture& work, WhiteBits& white, Point seed, Color fillColor)
{
    if (fillColor == CellColor || !work.contains(seed.X, seed.Y) || !white.test(seed.X, seed.Y))
        return 0;
    const std::size_t words = white.wordsPerRow();
    const auto claim = [&](int x, int y) {
        std::uint64_t* bits = white.row(y);
        if (((bits[x >> 6] >> (x & 63)) & 1) == 0)
            return std::pair{x, x};
        const std::pair run{bitRunStart(bits, x), bitRunEnd(bits, x, words)};
        clearBits(bits, run.first, run.second);
        Color* row = work.row(y);
        std::fill(row + run.first, row + run.second, fillColor);
        return run;
    };
    return spanFill(seed, white.height(), claim,
                    [&](int y, int left, int right) { pushRuns(white.row(y), y, left, right); });
}

// One seed at the first set bit of every run of set bits in [left, right).
void RegionFill::pushRuns(const std::uint64_t* bits, int y, int left, int right)
{
    std::uint64_t carry = 0; // whether the run goes on from the previous word
    for (int w = left >> 6; w <= (right - 1) >> 6; ++w) {
        const std::uint64_t set = bits[w] & spanMask(w, left, right);
        std::uint64_t starts = set & ~((set << 1) | carry);
        carry = set >> 63;
        while (starts != 0) {
            pending_.push_back({w * 64 + std::countr_zero(starts), y});
            starts &= starts - 1;
        }
    }
}

} // namespace isletrix
