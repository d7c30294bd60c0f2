#include "analysis/count/cell_labels.h"

#include "analysis/count/counts_bits.h"
#include "analysis/count/lone_paint.h"
#include "analysis/count/row_halves.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace isletrix {

namespace {

// The highest scan position is below this.
constexpr std::uint32_t PositionLimit = 0x80000000u;

// Bit i set where pixel i starts a white run, given the word's bits and the
// last bit of the word before.
constexpr std::uint64_t runStarts(std::uint64_t bits, std::uint64_t carry)
{
    return bits & ~((bits << 1) | carry);
}

} // namespace

bool CellLabels::applies(const WhiteBits& white)
{
    if ((std::uint64_t(white.width()) << rowBits(white.height())) > PositionLimit)
        return false;
    if (white.height() == 0)
        return true;
    const std::uint64_t* top = white.row(0);
    if (std::any_of(top, top + white.wordsPerRow(), [](std::uint64_t w) { return w != 0; }))
        return false;
    for (int y = 1; y < white.height(); ++y)
        if ((white.row(y)[0] & 1) != 0)
            return false;
    return true;
}

CellLabels::CellLabels(const WhiteBits& white, Stage stage)
    : white_(white)
    , joined_(white.wordsPerRow() * std::size_t(white.height()))
    , lone_(joined_.size())
{
    const std::size_t words = white.wordsPerRow();
    const std::vector<std::uint64_t> none(words, 0);
    for (int y = 0; y < white.height(); ++y) {
        const std::uint64_t* here = white.row(y);
        const std::uint64_t* above = y > 0 ? white.row(y - 1) : none.data();
        const std::uint64_t* below = y + 1 < white.height() ? white.row(y + 1) : none.data();
        std::uint64_t* joined = joined_.data() + std::size_t(y) * words;
        std::uint64_t* lone = lone_.data() + std::size_t(y) * words;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t prev = w > 0 ? here[w - 1] : 0;
            const std::uint64_t next = w + 1 < words ? here[w + 1] : 0;
            const std::uint64_t sides = (here[w] << 1) | (prev >> 63) | (here[w] >> 1) | (next << 63);
            lone[w] = here[w] & ~(sides | above[w] | below[w]);
            joined[w] = here[w] & ~lone[w];
        }
    }
    label();
    if (stage == Stage::Ranked)
        rank();
}

std::uint32_t CellLabels::find(std::uint32_t run)
{
    while (parent_[run] != run) {
        parent_[run] = parent_[parent_[run]];
        run = parent_[run];
    }
    return run;
}

// Joins two roots under the one of the earlier run; it keeps the earlier
// first pixel of the two.
std::uint32_t CellLabels::unite(std::uint32_t a, std::uint32_t b)
{
    if (a == b)
        return a;
    if (a > b)
        std::swap(a, b);
    parent_[b] = a;
    first_[a] = std::min(first_[a], first_[b]);
    return a;
}

// Everything the labelling needs is allocated here, before the functions
// that count bits: GCC cannot unwind an exception out of a function built
// for several processors, so running out of memory in one would abort.
void CellLabels::label()
{
    const std::size_t words = white_.wordsPerRow();
    rowBase_.resize(std::size_t(white_.height()) + 1);
    const std::uint32_t runs = countRuns();
    parent_.resize(runs);
    first_.resize(runs);
    std::vector<std::uint64_t> starts(words), aboveStarts(words);
    std::vector<std::uint32_t> firstRun(words), aboveFirstRun(words);
    joinRuns(starts.data(), aboveStarts.data(), firstRun.data(), aboveFirstRun.data());
}

// The first run of each row into rowBase_, and the number of runs.
ISLETRIX_COUNTS_BITS std::uint32_t CellLabels::countRuns()
{
    const int height = white_.height();
    const std::size_t words = white_.wordsPerRow();
    std::uint32_t runs = 0;
    for (int y = 0; y < height; ++y) {
        rowBase_[std::size_t(y)] = runs;
        const std::uint64_t* bits = joinedRow(y);
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            runs += std::uint32_t(std::popcount(runStarts(bits[w], carry)));
            carry = bits[w] >> 63;
        }
    }
    rowBase_[std::size_t(height)] = runs;
    return runs;
}

// Runs are joined where they overlap the row above: every stretch of pixels
// white in both rows lies in one run of each, found by counting run starts.
// Per word of this row and the row above: the run starts there, and the
// first run starting at or after the word (each `words` long).
ISLETRIX_COUNTS_BITS void CellLabels::joinRuns(std::uint64_t* starts, std::uint64_t* aboveStarts,
                                               std::uint32_t* firstRun, std::uint32_t* aboveFirstRun)
{
    const int height = white_.height();
    const std::size_t words = white_.wordsPerRow();
    const int shift = rowBits(height);
    for (int y = 0; y < height; ++y) {
        const std::uint64_t* bits = joinedRow(y);
        std::uint32_t id = rowBase_[std::size_t(y)];
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t s = runStarts(bits[w], carry);
            carry = bits[w] >> 63;
            starts[w] = s;
            firstRun[w] = id;
            for (std::uint64_t b = s; b != 0; b &= b - 1, ++id) {
                parent_[id] = id;
                first_[id] = (std::uint32_t(w * 64 + std::size_t(std::countr_zero(b))) << shift) | std::uint32_t(y);
            }
        }
        if (y > 0) {
            const std::uint64_t* above = joinedRow(y - 1);
            std::uint64_t overlapCarry = 0;
            for (std::size_t w = 0; w < words; ++w) {
                const std::uint64_t overlap = bits[w] & above[w];
                std::uint64_t stretches = runStarts(overlap, overlapCarry);
                overlapCarry = overlap >> 63;
                for (; stretches != 0; stretches &= stretches - 1) {
                    // The runs holding the stretch start at the last run
                    // start up to it.
                    const std::uint64_t upTo = ~std::uint64_t(0) >> (63 - std::countr_zero(stretches));
                    const std::uint32_t here = firstRun[w] + std::uint32_t(std::popcount(starts[w] & upTo)) - 1;
                    const std::uint32_t up
                        = aboveFirstRun[w] + std::uint32_t(std::popcount(aboveStarts[w] & upTo)) - 1;
                    unite(find(here), find(up));
                }
            }
        }
        std::swap(starts, aboveStarts);
        std::swap(firstRun, aboveFirstRun);
    }
}

// A bitmap of the cells' first pixels in scan order, with the count of
// pixels before each word, gives every cell its rank in scan order. Allocated
// here, filled by rankFirsts.
void CellLabels::rank()
{
    firsts_.assign(lone_.begin(), lone_.end());
    scan_.allocate(white_.width(), white_.height());
    rankFirsts();
}

ISLETRIX_COUNTS_BITS void CellLabels::rankFirsts()
{
    const std::size_t words = white_.wordsPerRow();
    // The first pixels row by row: the lone pixels and the roots' first
    // pixels. Roots and other runs come mixed at random: no branches on
    // which is which; a run that is not a root marks nothing.
    const int shift = rowBits(white_.height());
    const std::uint32_t yMask = (std::uint32_t(1) << shift) - 1;
    const auto runs = std::uint32_t(parent_.size());
    for (std::uint32_t r = 0; r < runs; ++r) {
        const std::uint32_t x = first_[r] >> shift;
        const std::uint32_t y = first_[r] & yMask;
        firsts_[std::size_t(y) * words + (x >> 6)] |= std::uint64_t(parent_[r] == r) << (x & 63);
    }
    scan_.fill(firsts_.data(), words);
    cells_ = std::int64_t(scan_.total());
}

void CellLabels::paint(Picture& work, const FillColorSource& colors)
{
    colorRuns(colors);
    first_ = {};

    // The two halves of the rows are painted independently; the lower one
    // starts at a block of 64 rows.
    const int height = white_.height();
    forRowHalves(work.area(), height, height / 2 / 64 * 64,
                 [&](int top, int bottom) { paintRows(work, colors, top, bottom); });
}

// Each root takes the colour of its rank, every other run its parent's,
// which comes earlier and so already holds its cell's colour.
// Each run takes its root's value: a root the value of its cell's scan rank.
template <class RootValue>
[[gnu::always_inline]] inline void CellLabels::settleRuns(RootValue rootValue)
{
    const int shift = rowBits(white_.height());
    const std::uint32_t yMask = (std::uint32_t(1) << shift) - 1;
    const auto runs = std::uint32_t(parent_.size());
    for (std::uint32_t r = 0; r < runs; ++r) {
        const std::uint32_t parent = parent_[r];
        if (parent == r)
            parent_[r] = rootValue(scan_.rankAt(int(first_[r] >> shift), int(first_[r] & yMask)));
        else
            parent_[r] = parent_[parent];
    }
}

ISLETRIX_COUNTS_BITS void CellLabels::colorRuns(const FillColorSource& colors)
{
    settleRuns([&](std::uint32_t rank) { return colors.ahead(rank); });
}

// Row by row, keeping for each column the rank of the next cell whose first
// pixel lies in it at or below the current row: a lone pixel takes the colour
// of that rank, and every first pixel moves its column on by one.
void CellLabels::paintRows(Picture& work, const FillColorSource& colors, int top, int bottom) const
{
    if (top == bottom)
        return;
    std::vector<std::uint32_t> nextRank = nextRanks(top);
    for (int y = top; y < bottom; ++y) {
        Color* row = work.row(y);
        paintRuns(row, y);
        paintLonePixels(row, loneRow(y), firstsRow(y), white_.wordsPerRow(), colors, nextRank.data());
    }
}

std::vector<std::uint32_t> CellLabels::nextRanks(int top) const
{
    const int width = white_.width();
    std::vector<std::uint32_t> nextRank(std::size_t(width) + LoneRankSlack);
    const ScanRanks::Word* scan = scan_.blockOf(top);
    for (int x = 0; x < width; ++x)
        nextRank[std::size_t(x)] = ScanRanks::rankAt(scan, x, top);
    return nextRank;
}

void CellLabels::number(std::uint32_t* labels)
{
    numberRuns();
    first_ = {};
    const int height = white_.height();
    forRowHalves(std::size_t(white_.width()) * std::size_t(height), height, height / 2 / 64 * 64,
                 [&](int top, int bottom) { numberRows(labels, top, bottom); });
}

// As colorRuns, with the cell's number in place of its colour.
void CellLabels::numberRuns()
{
    settleRuns([](std::uint32_t rank) { return rank + 1; });
}

void CellLabels::numberRows(std::uint32_t* labels, int top, int bottom) const
{
    if (top == bottom)
        return;
    std::vector<std::uint32_t> nextRank = nextRanks(top);
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = labels + std::size_t(y) * std::size_t(white_.width());
        // Cleared here rather than beforehand: the row is then still in the
        // cache when its cells are written.
        std::fill(row, row + white_.width(), 0u);
        paintRuns(row, y);
        numberLonePixels(row, loneRow(y), firstsRow(y), white_.wordsPerRow(), nextRank.data());
    }
}

// Pixel by pixel within a word, moving on to the next run's colour at each
// run start: most runs in busy pictures are a pixel or two long, and a loop
// per run would guess its length wrong half of the time. Whole words of one
// run are filled at once.
ISLETRIX_COUNTS_BITS void CellLabels::paintRuns(Color* row, int y) const
{
    const std::uint64_t* bits = joinedRow(y);
    // The run holding the current pixel: none yet, one before the row's first.
    std::uint32_t run = rowBase_[std::size_t(y)] - 1;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < white_.wordsPerRow(); ++w) {
        const std::uint64_t b = bits[w];
        const std::uint64_t starts = runStarts(b, carry);
        carry = b >> 63;
        Color* out = row + w * 64;
        if (b == ~std::uint64_t(0)) {
            run += std::uint32_t(starts & 1);
            std::fill(out, out + 64, Color(parent_[run]));
            continue;
        }
        for (std::uint64_t m = b; m != 0; m &= m - 1) {
            const int k = std::countr_zero(m);
            run += std::uint32_t((starts >> k) & 1);
            out[k] = parent_[run];
        }
    }
}

} // namespace isletrix
