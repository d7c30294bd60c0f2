#include "analysis/measure/label_measure.h"

#include "analysis/count/counts_bits.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace isletrix {

namespace {

// Set bits of a row between x0 and x1, both included.
std::uint64_t countRange(const std::uint64_t* row, int x0, int x1)
{
    const std::size_t w0 = std::size_t(x0) >> 6;
    const std::size_t w1 = std::size_t(x1) >> 6;
    const std::uint64_t from = ~std::uint64_t(0) << (x0 & 63);
    const std::uint64_t upTo = ~std::uint64_t(0) >> (63 - (x1 & 63));
    if (w0 == w1)
        return std::uint64_t(std::popcount(row[w0] & from & upTo));
    std::uint64_t n = std::uint64_t(std::popcount(row[w0] & from));
    for (std::size_t w = w0 + 1; w < w1; ++w)
        n += std::uint64_t(std::popcount(row[w]));
    return n + std::uint64_t(std::popcount(row[w1] & upTo));
}

} // namespace

LabelMeasurer::LabelMeasurer(CellLabels& labels, const IntensityPlane* intensity)
{
    // The larger cells are numbered among themselves in scan order by their
    // first pixels: the first pixels that are not lone ones.
    const std::size_t words = labels.white_.wordsPerRow();
    BigVector<std::uint64_t> joinedFirsts(labels.firsts_.size());
    for (std::size_t i = 0; i < joinedFirsts.size(); ++i)
        joinedFirsts[i] = labels.firsts_[i] & ~labels.lone_[i];
    joinedFirsts_.allocate(labels.white_.width(), labels.white_.height());
    joinedFirsts_.fill(joinedFirsts.data(), words);
    joinedFirsts = {};

    cellOfRun_.resize(labels.parent_.size());
    sums_.resize(std::size_t(joinedFirsts_.total()));
    if (intensity)
        intensity_.resize(sums_.size());
    numberCells(labels);
    sumRows(labels, intensity);
}

// Every run's cell number among the larger cells. The union-find leaves each
// run's parent earlier than itself, so one pass in order settles the roots.
void LabelMeasurer::numberCells(CellLabels& labels)
{
    const int shift = CellLabels::rowBits(labels.white_.height());
    const std::uint32_t yMask = (std::uint32_t(1) << shift) - 1;
    auto& parent = labels.parent_;
    const auto runs = std::uint32_t(parent.size());
    for (std::uint32_t r = 0; r < runs; ++r) {
        if (parent[r] == r) {
            const std::uint32_t first = labels.first_[r];
            const auto x = int(first >> shift);
            const auto y = int(first & yMask);
            const std::uint32_t cell = joinedFirsts_.rankAt(x, y);
            cellOfRun_[r] = cell;
            sums_[cell].firstY = y;
        } else {
            parent[r] = parent[parent[r]];
            cellOfRun_[r] = cellOfRun_[parent[r]];
        }
    }
}

// Row by row, run by run: a cell's root run is its topmost row's first run,
// so the first run met of a cell starts its sums.
ISLETRIX_COUNTS_BITS void LabelMeasurer::sumRows(const CellLabels& labels, const IntensityPlane* intensity)
{
    const WhiteBits& white = labels.white_;
    const std::size_t words = white.wordsPerRow();
    const int height = white.height();
    for (int y = 0; y < height; ++y) {
        const std::uint64_t* bits = labels.joinedRow(y);
        const std::uint64_t* above = y > 0 ? labels.joinedRow(y - 1) : nullptr;
        const std::uint16_t* values = intensity ? intensity->row(y) : nullptr;
        std::uint32_t run = labels.rowBase_[std::size_t(y)];
        std::uint64_t carry = 0;
        int x0 = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t b = bits[w];
            if (b == 0) {
                carry = 0;
                continue;
            }
            const std::uint64_t next = w + 1 < words ? bits[w + 1] : 0;
            std::uint64_t starts = b & ~((b << 1) | carry);
            std::uint64_t ends = b & ~((b >> 1) | (next << 63));
            carry = b >> 63;
            while ((starts | ends) != 0) {
                const int s = starts != 0 ? std::countr_zero(starts) : 64;
                const int e = ends != 0 ? std::countr_zero(ends) : 64;
                if (s <= e) {
                    x0 = int(w * 64) + s;
                    starts &= starts - 1;
                    continue;
                }
                ends &= ends - 1;
                const int x1 = int(w * 64) + e;
                const std::uint32_t cell = cellOfRun_[run];
                const bool root = labels.parent_[run] == run;
                ++run;
                const auto length = std::uint64_t(x1 - x0 + 1);
                // Each run has two ends facing out; its top edges face out
                // except where the row above is white (the same cell).
                const std::uint64_t edges = 2 + 2 * length - 2 * (above ? countRange(above, x0, x1) : 0);
                CellTable::CellSums& sum = sums_[cell];
                const std::uint64_t xs = std::uint64_t(x0 + x1) * length / 2;
                if (root) {
                    sum.area = length;
                    sum.sumX = xs;
                    sum.sumY = std::uint64_t(y) * length;
                    sum.perimeter = edges;
                    sum.xMin = x0;
                    sum.xMax = x1;
                    sum.yMin = sum.yMax = y;
                } else {
                    sum.area += length;
                    sum.sumX += xs;
                    sum.sumY += std::uint64_t(y) * length;
                    sum.perimeter += edges;
                    sum.xMin = std::min(sum.xMin, x0);
                    sum.xMax = std::max(sum.xMax, x1);
                    sum.yMax = y;
                }
                if (values) {
                    CellTable::IntensitySums& v = intensity_[cell];
                    if (root) {
                        v.min = std::numeric_limits<std::uint32_t>::max();
                        v.max = 0;
                        v.sum = 0;
                    }
                    for (int x = x0; x <= x1; ++x) {
                        v.sum += values[x];
                        v.min = std::min<std::uint32_t>(v.min, values[x]);
                        v.max = std::max<std::uint32_t>(v.max, values[x]);
                    }
                }
            }
        }
    }
}

CellTable LabelMeasurer::table(CellLabels& labels, std::shared_ptr<const IntensityPlane> intensity)
{
    CellTable::Compact compact;
    compact.joined = std::move(sums_);
    compact.joinedIntensity = std::move(intensity_);
    compact.lone = std::move(labels.lone_);
    compact.wordsPerRow = labels.white_.wordsPerRow();
    compact.firsts = std::move(labels.scan_);
    return CellTable(labels.white_.width(), labels.white_.height(), std::move(compact), std::move(intensity));
}

} // namespace isletrix
