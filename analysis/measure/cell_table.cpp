/*
 * Serves cell measurements from one of three stores: explicit records, an outside list, or the
 * compact form of bits and sums. forEach() picks the store, and the counting and summary functions
 * go through it, so they need not know which one is in use. Compact tables hold no cell numbers;
 * walking the first pixels in scan order regenerates them, and each record is built just before
 * its visit.
 */
#include "analysis/measure/cell_table.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace isletrix {

// Members are initialised in the order the class declares them, so cells_ must stay declared
// before the stores: here and in the constructors below it reads the size before the move empties
// the source.
CellTable::CellTable(int width, int height, std::vector<CellRecord> records,
                     std::shared_ptr<const IntensityPlane> intensity)
    : width_(width)
    , height_(height)
    , cells_(std::int64_t(records.size()))
    , records_(std::move(records))
    , intensity_(std::move(intensity))
{
}

CellTable::CellTable(int width, int height, Compact compact, std::shared_ptr<const IntensityPlane> intensity)
    : width_(width)
    , height_(height)
    , cells_(std::int64_t(compact.firsts.total()))
    , compact_(std::move(compact))
    , isCompact_(true)
    , intensity_(std::move(intensity))
{
}

CellTable::CellTable(int width, int height, std::shared_ptr<const CellList> cells)
    : width_(width)
    , height_(height)
    , cells_(cells->size())
    , list_(std::move(cells))
{
}

CellRecord CellTable::loneRecord(std::int64_t number, int x, int y) const
{
    CellRecord cell;
    cell.number = number;
    cell.area = 1;
    cell.centroidX = x;
    cell.centroidY = y;
    cell.xMin = cell.xMax = x;
    cell.yMin = cell.yMax = cell.firstY = y;
    // All four sides of a lone pixel face outside the cell.
    cell.perimeter = 4;
    // The frame test covers two pixels at each side: in a picture 100 wide, columns 0, 1, 98 and
    // 99 touch.
    cell.touchesFrame = boxTouchesFrame(x, y, x, y, width_, height_);
    if (intensity_) {
        const std::uint32_t v = intensity_->at(x, y);
        cell.meanIntensity = v;
        cell.minIntensity = cell.maxIntensity = v;
    }
    return cell;
}

// The area must not be zero, or the centroid becomes NaN. Pixels at x = 3, 4 and 5 give sumX 12
// over area 3, a centroid of 4.
CellRecord recordOfSums(std::int64_t number, const CellSumsOf& sums, int width, int height)
{
    CellRecord cell;
    cell.number = number;
    cell.area = std::int64_t(sums.area);
    cell.centroidX = double(sums.sumX) / double(sums.area);
    cell.centroidY = double(sums.sumY) / double(sums.area);
    cell.xMin = sums.xMin;
    cell.yMin = sums.yMin;
    cell.xMax = sums.xMax;
    cell.yMax = sums.yMax;
    cell.firstY = sums.firstY;
    cell.perimeter = std::int64_t(sums.perimeter);
    cell.touchesFrame = boxTouchesFrame(sums.xMin, sums.yMin, sums.xMax, sums.yMax, width, height);
    return cell;
}

// The index is a position in compact_.joined, not a cell number; joinedIntensity is read at the
// same index and so must run parallel to it.
CellRecord CellTable::joinedRecord(std::int64_t number, std::size_t index) const
{
    const CellSums& sums = compact_.joined[index];
    CellRecord cell = recordOfSums(number,
                                   {sums.area, sums.sumX, sums.sumY, sums.perimeter, sums.xMin, sums.yMin, sums.xMax,
                                    sums.yMax, sums.firstY},
                                   width_, height_);
    if (!compact_.joinedIntensity.empty()) {
        const IntensitySums& values = compact_.joinedIntensity[index];
        cell.meanIntensity = double(values.sum) / double(sums.area);
        cell.minIntensity = values.min;
        cell.maxIntensity = values.max;
    }
    return cell;
}

void CellTable::forEach(const std::function<void(const CellRecord&)>& visit) const
{
    if (isCompact_) {
        forEachCompact(visit);
        return;
    }
    if (list_) {
        list_->forEach(visit);
        return;
    }
    for (const CellRecord& cell : records_)
        visit(cell);
}

// The first pixels in scan order: a lone one is a cell of its own, any other
// the next of the larger cells.
void CellTable::forEachCompact(const std::function<void(const CellRecord&)>& visit) const
{
    const ScanRanks& firsts = compact_.firsts;
    std::size_t next = 0;
    std::int64_t number = 0;
    for (int x = 0; x < width_; ++x) {
        for (int b = 0; b < firsts.blocks(); ++b) {
            // Each word holds 64 rows of column x, and bits &= bits - 1 clears the lowest set bit,
            // so rows come out from the top down. Bit 5 of block 2 is y = 133.
            for (std::uint64_t bits = firsts.block(b)[x].bits; bits != 0; bits &= bits - 1) {
                const int y = b * 64 + std::countr_zero(bits);
                ++number;
                // These bits run along rows, unlike the column words of firsts: x = 70 is bit 6 of
                // the row's word 1.
                const std::uint64_t loneWord = compact_.lone[std::size_t(y) * compact_.wordsPerRow + std::size_t(x >> 6)];
                if ((loneWord >> (x & 63)) & 1) {
                    visit(loneRecord(number, x, y));
                } else {
                    // Stops before joinedOrder is read past its end, given that it holds one entry
                    // for each element of joined.
                    if (next == compact_.joined.size())
                        throw std::logic_error("cell table: a first pixel without its cell");
                    visit(joinedRecord(number, compact_.joinedOrder[next++]));
                }
            }
        }
    }
}

std::vector<CellRecord> CellTable::records() const
{
    if (!isCompact_ && !list_)
        return records_;
    std::vector<CellRecord> all;
    all.reserve(std::size_t(cells_));
    forEach([&](const CellRecord& cell) { all.push_back(cell); });
    return all;
}

std::int64_t keptCells(const CellTable& table, const CellFilter& filter)
{
    // An inactive filter keeps every cell, so the walk can be skipped.
    if (!filter.active())
        return table.size();
    std::int64_t kept = 0;
    table.forEach([&](const CellRecord& cell) { kept += filter.keeps(cell) ? 1 : 0; });
    return kept;
}

CellSummary summarize(const CellTable& table, const CellFilter& filter)
{
    CellSummary summary;
    std::vector<std::int64_t> areas;
    table.forEach([&](const CellRecord& cell) {
        if (!filter.keeps(cell)) {
            ++summary.leftOut;
            return;
        }
        areas.push_back(cell.area);
        summary.totalArea += cell.area;
    });
    summary.count = std::int64_t(areas.size());
    if (!areas.empty()) {
        summary.meanArea = double(summary.totalArea) / double(areas.size());
        // nth_element puts the upper middle area in place with nothing larger before it, so for an
        // even count the lower middle is the maximum of the front part. Areas 4, 1, 9, 2 give 4
        // and 2, a median of 3.
        const std::size_t middle = areas.size() / 2;
        std::nth_element(areas.begin(), areas.begin() + std::ptrdiff_t(middle), areas.end());
        double median = double(areas[middle]);
        if (areas.size() % 2 == 0)
            median = (median + double(*std::max_element(areas.begin(), areas.begin() + std::ptrdiff_t(middle)))) / 2;
        summary.medianArea = median;
    }
    // Leaves out a border one pixel wide: 100 x 50 gives 98 * 48 = 4704. Without the clamps an
    // empty 0 x 0 table would come to -2 * -2 = 4 pixels.
    const double inside = double(std::max(table.width() - 2, 0)) * double(std::max(table.height() - 2, 0));
    summary.areaFraction = inside > 0 ? double(summary.totalArea) / inside : 0;
    return summary;
}

} // namespace isletrix
