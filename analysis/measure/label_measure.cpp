#include "analysis/measure/label_measure.h"

#include "analysis/count/counts_bits.h"
#include "analysis/count/row_halves.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace isletrix {

namespace {

// The indices of the positions (all different) in increasing order. The
// positions are x above `shift` bits of y: the indices are spread by column
// in one pass, then each column put in order of y, which the order of the
// root runs mostly is already.
BigVector<std::uint32_t> orderByPosition(const BigVector<std::uint32_t>& positions, int width, int shift)
{
    const std::size_t n = positions.size();
    std::vector<std::size_t> columnStart(std::size_t(width) + 1, 0);
    for (const std::uint32_t p : positions)
        ++columnStart[(p >> shift) + 1];
    for (int x = 0; x < width; ++x)
        columnStart[std::size_t(x) + 1] += columnStart[std::size_t(x)];
    BigVector<std::uint64_t> keys(n);
    {
        std::vector<std::size_t> next(columnStart.begin(), columnStart.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            keys[next[positions[i] >> shift]++] = (std::uint64_t(positions[i]) << 32) | i;
    }
    for (int x = 0; x < width; ++x) {
        std::uint64_t* begin = keys.data() + columnStart[std::size_t(x)];
        std::uint64_t* end = keys.data() + columnStart[std::size_t(x) + 1];
        for (std::uint64_t* k = begin + 1; k < end; ++k) {
            const std::uint64_t key = *k;
            std::uint64_t* j = k;
            for (; j > begin && *(j - 1) > key; --j)
                *j = *(j - 1);
            *j = key;
        }
    }
    BigVector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = std::uint32_t(keys[i]);
    return order;
}

} // namespace

void LabelMeasurer::numberCells(const CellLabels& labels, bool withIntensity)
{
    const auto runs = std::uint32_t(labels.parent_.size());
    std::size_t roots = 0;
    for (std::uint32_t r = 0; r < runs; ++r)
        roots += labels.parent_[r] == r;
    cellOfRun_.resize(runs);
    firstPosition_.resize(roots);
    sums_.resize(roots);
    if (withIntensity)
        intensity_.resize(roots);
    for (RowLists& lists : rowLists_)
        lists.allocate(labels.white_.wordsPerRow());
    numberRuns(labels, labels.rowBase_[std::size_t(labels.white_.height() / 2)]);
}

void LabelMeasurer::RowLists::allocate(std::size_t words)
{
    starts.resize(words * 32 + 1);
    ends.resize(words * 32 + 1);
    // One more word, clear, past the last: see sumRows.
    shared.assign(words + 1, 0);
    sharedBefore.assign(words + 1, 0);
}

// A run's parent comes before it, so its cell is known by the time the run
// is reached.
void LabelMeasurer::numberRuns(const CellLabels& labels, std::uint32_t countUpTo)
{
    const std::uint32_t yMask = (std::uint32_t(1) << CellLabels::rowBits(labels.white_.height())) - 1;
    const auto& parent = labels.parent_;
    const auto runs = std::uint32_t(parent.size());
    std::uint32_t cells = 0;
    upperCells_ = 0;
    for (std::uint32_t r = 0; r < runs; ++r) {
        if (r == countUpTo)
            upperCells_ = cells;
        if (parent[r] != r) {
            cellOfRun_[r] = cellOfRun_[parent[r]];
            continue;
        }
        const std::uint32_t first = labels.first_[r];
        cellOfRun_[r] = cells;
        firstPosition_[cells] = first;
        CellTable::CellSums& sum = sums_[cells];
        sum = {};
        sum.xMin = sum.yMin = std::numeric_limits<int>::max();
        sum.xMax = sum.yMax = -1;
        sum.firstY = int(first & yMask);
        if (!intensity_.empty())
            intensity_[cells] = {0, std::numeric_limits<std::uint32_t>::max(), 0};
        ++cells;
    }
    if (countUpTo >= runs)
        upperCells_ = cells;
}

void LabelMeasurer::sumCells(const CellLabels& labels, const IntensityPlane* intensity)
{
    // Two threads on big pictures: the upper one takes the cells whose root
    // runs lie above the middle row and follows them down as far as they
    // reach, the lower one the other cells. Each writes only its own cells.
    const int height = labels.white_.height();
    const int middle = height / 2;
    const auto cells = std::uint32_t(sums_.size());
    forRowHalves(labels.white_.width() * std::size_t(height), height, middle, [&](int top, int bottom) {
        if (top > 0)
            sumRows(labels, intensity, rowLists_[1], top, bottom, upperCells_, cells, bottom);
        else if (bottom < height)
            sumRows(labels, intensity, rowLists_[0], 0, height, 0, upperCells_, bottom);
        else
            sumRows(labels, intensity, rowLists_[0], 0, height, 0, cells, height);
    });
    order_ = orderByPosition(firstPosition_, labels.white_.width(), CellLabels::rowBits(height));
    firstPosition_ = {};
    cellOfRun_ = {};
}

// Row by row: the row's run starts and ends listed first (loops without a
// branch a noisy picture would guess wrong), then each run added to its
// cell. A run's edges facing out: its two ends, and its top and bottom
// pixels except where the row above is white too (the same cell, as the
// run is white there): counted from running totals of the white pixels
// shared with the row above.
//
// Only the cells numbered from cellFrom up to cellTo are added up, from row
// top on; from row stopFrom on, the first row without any of them ends the
// work: a cell's rows are all together, so none of them lies further down.
ISLETRIX_COUNTS_BITS void LabelMeasurer::sumRows(const CellLabels& labels, const IntensityPlane* intensity,
                                                 RowLists& lists, int top, int bottom, std::uint32_t cellFrom,
                                                 std::uint32_t cellTo, int stopFrom)
{
    const std::size_t words = labels.white_.wordsPerRow();
    std::uint32_t* startsAt = lists.starts.data();
    std::uint32_t* endsAt = lists.ends.data();
    std::uint64_t* shared = lists.shared.data();
    std::uint32_t* sharedBefore = lists.sharedBefore.data();
    for (int y = top; y < bottom; ++y) {
        const std::uint64_t* bits = labels.joinedRow(y);
        std::uint32_t runs = 0, ends = 0, total = 0;
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t b = bits[w];
            const std::uint64_t next = w + 1 < words ? bits[w + 1] : 0;
            const auto base = std::uint32_t(w * 64);
            for (std::uint64_t m = b & ~((b << 1) | carry); m != 0; m &= m - 1)
                startsAt[runs++] = base + std::uint32_t(std::countr_zero(m));
            for (std::uint64_t m = b & ~((b >> 1) | (next << 63)); m != 0; m &= m - 1)
                endsAt[ends++] = base + std::uint32_t(std::countr_zero(m));
            carry = b >> 63;
            shared[w] = y > 0 ? b & labels.joinedRow(y - 1)[w] : 0;
            sharedBefore[w] = total;
            total += std::uint32_t(std::popcount(shared[w]));
        }
        // A run may end at the last column of the last word.
        sharedBefore[words] = total;
        // Shared pixels before column x.
        auto sharedUpTo = [&](std::uint32_t x) {
            const std::size_t w = x >> 6;
            return sharedBefore[w] + std::uint32_t(std::popcount(shared[w] & ((std::uint64_t(1) << (x & 63)) - 1)));
        };
        const std::uint32_t firstRun = labels.rowBase_[std::size_t(y)];
        const auto row = std::uint64_t(y);
        bool any = false;
        for (std::uint32_t i = 0; i < runs; ++i) {
            const std::uint32_t cell = cellOfRun_[firstRun + i];
            if (cell < cellFrom || cell >= cellTo)
                continue;
            any = true;
            const std::uint32_t x0 = startsAt[i];
            const std::uint32_t x1 = endsAt[i];
            const std::uint32_t length = x1 - x0 + 1;
            const std::uint32_t up = sharedUpTo(x1 + 1) - sharedUpTo(x0);
            CellTable::CellSums& sum = sums_[cell];
            sum.area += length;
            sum.sumX += std::uint64_t(x0 + x1) * length / 2;
            sum.sumY += row * length;
            sum.perimeter += 2 + 2 * std::uint64_t(length) - 2 * std::uint64_t(up);
            sum.xMin = std::min(sum.xMin, int(x0));
            sum.xMax = std::max(sum.xMax, int(x1));
            sum.yMin = std::min(sum.yMin, y);
            sum.yMax = y;
        }
        if (!any && y >= stopFrom)
            return;
        if (!intensity)
            continue;
        const std::uint16_t* values = intensity->row(y);
        for (std::uint32_t i = 0; i < runs; ++i) {
            const std::uint32_t cell = cellOfRun_[firstRun + i];
            if (cell < cellFrom || cell >= cellTo)
                continue;
            CellTable::IntensitySums& v = intensity_[cell];
            for (std::uint32_t x = startsAt[i]; x <= endsAt[i]; ++x) {
                v.sum += values[x];
                v.min = std::min<std::uint32_t>(v.min, values[x]);
                v.max = std::max<std::uint32_t>(v.max, values[x]);
            }
        }
    }
}

CellTable LabelMeasurer::table(CellLabels& labels, std::shared_ptr<const IntensityPlane> intensity)
{
    CellTable::Compact compact;
    compact.joinedOrder = std::move(order_);
    compact.joined = std::move(sums_);
    compact.joinedIntensity = std::move(intensity_);
    compact.lone = std::move(labels.lone_);
    compact.wordsPerRow = labels.white_.wordsPerRow();
    compact.firsts = std::move(labels.scan_);
    return CellTable(labels.white_.width(), labels.white_.height(), std::move(compact), std::move(intensity));
}

} // namespace isletrix
