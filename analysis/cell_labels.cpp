#include "cell_labels.h"

#include "bit_transpose.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <utility>

namespace isletrix {

namespace {

constexpr std::uint32_t RankFlag = 0x80000000u;

// From this many pixels on, the painting is shared with a second thread.
constexpr std::size_t ParallelArea = std::size_t(1) << 22;

// The ranking counts bits all the time: where the build does not assume the
// popcnt instruction, pick a copy of those functions that uses it at load
// time when the processor has it.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__POPCNT__) && defined(__linux__)
#define ISLETRIX_COUNTS_BITS __attribute__((target_clones("popcnt", "default")))
#else
#define ISLETRIX_COUNTS_BITS
#endif

// Bit i set where pixel i starts a white run, given the word's bits and the
// last bit of the word before.
constexpr std::uint64_t runStarts(std::uint64_t bits, std::uint64_t carry)
{
    return bits & ~((bits << 1) | carry);
}

// The white runs [left, right) of one row of bits, left to right; returns
// their number. Padding bits are clear, so runs end inside the row unless
// it fills its last word.
int rowRuns(const std::uint64_t* bits, std::size_t words, int* left, int* right)
{
    int starts = 0;
    int ends = 0;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t b = bits[w];
        const std::uint64_t before = (b << 1) | carry; // pixel x - 1 white
        carry = b >> 63;
        std::uint64_t s = b & ~before;
        std::uint64_t e = ~b & before;
        const int base = int(w) * 64;
        for (; s != 0; s &= s - 1)
            left[starts++] = base + std::countr_zero(s);
        for (; e != 0; e &= e - 1)
            right[ends++] = base + std::countr_zero(e);
    }
    if (carry != 0)
        right[ends] = int(words) * 64;
    return starts;
}

// Scan positions: column by column, each column padded to whole words, so a
// position's word and bit index the ranking bitmap directly.
std::uint64_t columnStride(int height) { return (std::uint64_t(height) + 63) / 64 * 64; }

} // namespace

bool CellLabels::applies(const WhiteBits& white)
{
    if (std::uint64_t(white.width()) * columnStride(white.height()) > RankFlag)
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

CellLabels::CellLabels(const WhiteBits& white)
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

ISLETRIX_COUNTS_BITS void CellLabels::label()
{
    const int height = white_.height();
    const std::size_t words = white_.wordsPerRow();
    std::size_t runs = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint64_t* bits = joinedRow(y);
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            runs += std::size_t(std::popcount(runStarts(bits[w], carry)));
            carry = bits[w] >> 63;
        }
    }
    parent_.resize(runs);
    first_.resize(runs);

    const auto stride = std::uint32_t(columnStride(height));
    const std::size_t most = words * 32 + 1;
    std::vector<int> aboveLeft(most), aboveRight(most), left(most), right(most);
    int aboveCount = 0;
    std::uint32_t aboveBase = 0;
    std::uint32_t base = 0;
    rowBase_.resize(std::size_t(height) + 1);
    for (int y = 0; y < height; ++y) {
        rowBase_[std::size_t(y)] = base;
        const int count = rowRuns(joinedRow(y), words, left.data(), right.data());
        int j = 0; // first run above that may touch the current one
        for (int i = 0; i < count; ++i) {
            const std::uint32_t id = base + std::uint32_t(i);
            parent_[id] = id;
            first_[id] = std::uint32_t(left[i]) * stride + std::uint32_t(y);
            while (j < aboveCount && aboveRight[j] <= left[i])
                ++j;
            std::uint32_t root = id;
            int k = j;
            for (; k < aboveCount && aboveLeft[k] < right[i]; ++k)
                root = unite(root, find(aboveBase + std::uint32_t(k)));
            // The last run touched may reach under the next run too.
            if (k > j)
                j = k - 1;
        }
        std::swap(aboveLeft, left);
        std::swap(aboveRight, right);
        aboveCount = count;
        aboveBase = base;
        base += std::uint32_t(count);
    }
    rowBase_[std::size_t(height)] = base;
}

std::uint32_t CellLabels::rankAt(std::uint32_t position) const
{
    const ScanWord& w = scan_[position >> 6];
    const std::uint64_t earlier = w.firsts & ~(~std::uint64_t(0) << (position & 63));
    return std::uint32_t(w.before) + std::uint32_t(std::popcount(earlier));
}

// A bitmap of the cells' first pixels in scan order, with the count of
// pixels before each word, gives every cell its rank in scan order.
ISLETRIX_COUNTS_BITS void CellLabels::rank()
{
    const int width = white_.width();
    const int blocks = (white_.height() + 63) / 64;
    const std::size_t words = white_.wordsPerRow();
    scan_.assign(std::size_t(width) * std::size_t(blocks), {});
    // Lone pixels: 64 x 64 tiles turned so that a column's pixels share a word.
    std::uint64_t tile[64];
    for (int block = 0; block < blocks; ++block) {
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t any = 0;
            for (int i = 0; i < 64; ++i) {
                const int y = block * 64 + i;
                any |= tile[i] = y < white_.height() ? loneRow(y)[w] : 0;
            }
            if (any == 0)
                continue;
            transpose64(tile);
            const int columns = std::min(64, width - int(w) * 64);
            for (int j = 0; j < columns; ++j)
                scan_[(w * 64 + std::size_t(j)) * std::size_t(blocks) + std::size_t(block)].firsts = tile[j];
        }
    }
    const auto runs = std::uint32_t(parent_.size());
    for (std::uint32_t r = 0; r < runs; ++r)
        if (parent_[r] == r)
            scan_[first_[r] >> 6].firsts |= std::uint64_t(1) << (first_[r] & 63);
    std::uint64_t cells = 0;
    for (ScanWord& w : scan_) {
        w.before = cells;
        cells += std::uint64_t(std::popcount(w.firsts));
    }
    for (std::uint32_t r = 0; r < runs; ++r)
        if (parent_[r] == r)
            parent_[r] = RankFlag | rankAt(first_[r]);
    cells_ = std::int64_t(cells);
    first_ = {};
}

ISLETRIX_COUNTS_BITS void CellLabels::paint(Picture& work, FillColorSource& colors)
{
    // Colours by rank, then each run's colour through its parent, which
    // comes earlier and so already holds its cell's colour.
    std::vector<Color> byRank(static_cast<std::size_t>(cells_));
    for (Color& c : byRank)
        c = colors.next();
    for (std::uint32_t& p : parent_)
        p = (p & RankFlag) != 0 ? byRank[p & ~RankFlag] : parent_[p];

    // Rows are painted independently: the lower half on a second thread
    // when the picture is big enough to pay for it.
    const int height = white_.height();
    if (work.area() < ParallelArea) {
        paintRows(work, byRank, 0, height);
        return;
    }
    std::thread lower([&] { paintRows(work, byRank, height / 2, height); });
    paintRows(work, byRank, 0, height / 2);
    lower.join();
}

ISLETRIX_COUNTS_BITS void CellLabels::paintRows(Picture& work, const std::vector<Color>& byRank, int top,
                                                int bottom) const
{
    const std::size_t words = white_.wordsPerRow();
    const auto stride = std::uint32_t(columnStride(white_.height()));
    std::vector<int> left(words * 32 + 1), right(words * 32 + 1);
    const std::uint32_t* color = parent_.data() + rowBase_[std::size_t(top)];
    for (int y = top; y < bottom; ++y) {
        const int count = rowRuns(joinedRow(y), words, left.data(), right.data());
        Color* row = work.row(y);
        for (int i = 0; i < count; ++i, ++color) {
            // Most runs in busy pictures are a pixel or two long.
            for (int x = left[i]; x < right[i]; ++x)
                row[x] = *color;
        }
        const std::uint64_t* lone = loneRow(y);
        for (std::size_t w = 0; w < words; ++w)
            for (std::uint64_t bits = lone[w]; bits != 0; bits &= bits - 1) {
                const auto x = std::uint32_t(w * 64) + std::uint32_t(std::countr_zero(bits));
                row[x] = byRank[rankAt(x * stride + std::uint32_t(y))];
            }
    }
}

} // namespace isletrix
