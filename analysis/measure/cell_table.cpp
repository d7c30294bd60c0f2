#include "analysis/measure/cell_table.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace isletrix {

CellTable::CellTable(int width, int height, std::vector<CellRecord> records,
                     std::shared_ptr<const IntensityPlane> intensity)
    : width_(width)
    , height_(height)
    , cells_(std::int64_t(records.size()))
    , joined_(std::move(records))
    , intensity_(std::move(intensity))
{
}

CellTable::CellTable(int width, int height, std::vector<CellRecord> joined, LonePixels lone, std::int64_t cells,
                     std::shared_ptr<const IntensityPlane> intensity)
    : width_(width)
    , height_(height)
    , cells_(cells)
    , joined_(std::move(joined))
    , lone_(std::move(lone))
    , intensity_(std::move(intensity))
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
    cell.perimeter = 4;
    cell.touchesFrame = boxTouchesFrame(x, y, x, y, width_, height_);
    if (intensity_) {
        const std::uint32_t v = intensity_->at(x, y);
        cell.meanIntensity = v;
        cell.minIntensity = cell.maxIntensity = v;
    }
    return cell;
}

void CellTable::forEach(const std::function<void(const CellRecord&)>& visit) const
{
    if (lone_.firsts.empty()) {
        for (const CellRecord& cell : joined_)
            visit(cell);
        return;
    }
    // The first pixels in scan order: a lone one is a cell of its own, any
    // other the next of the larger cells.
    const std::size_t blocks = (std::size_t(height_) + 63) / 64;
    auto next = joined_.begin();
    std::int64_t number = 0;
    for (int x = 0; x < width_; ++x) {
        const std::uint64_t* column = lone_.firsts.data() + std::size_t(x) * blocks;
        for (std::size_t b = 0; b < blocks; ++b) {
            for (std::uint64_t bits = column[b]; bits != 0; bits &= bits - 1) {
                const int y = int(b * 64) + std::countr_zero(bits);
                ++number;
                const std::uint64_t loneWord = lone_.lone[std::size_t(y) * lone_.wordsPerRow + std::size_t(x >> 6)];
                if ((loneWord >> (x & 63)) & 1) {
                    visit(loneRecord(number, x, y));
                } else {
                    if (next == joined_.end())
                        throw std::logic_error("cell table: a first pixel without its cell");
                    CellRecord cell = *next++;
                    cell.number = number;
                    visit(cell);
                }
            }
        }
    }
}

std::vector<CellRecord> CellTable::records() const
{
    if (lone_.firsts.empty())
        return joined_;
    std::vector<CellRecord> all;
    all.reserve(std::size_t(cells_));
    forEach([&](const CellRecord& cell) { all.push_back(cell); });
    return all;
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
        const std::size_t middle = areas.size() / 2;
        std::nth_element(areas.begin(), areas.begin() + std::ptrdiff_t(middle), areas.end());
        double median = double(areas[middle]);
        if (areas.size() % 2 == 0)
            median = (median + double(*std::max_element(areas.begin(), areas.begin() + std::ptrdiff_t(middle)))) / 2;
        summary.medianArea = median;
    }
    const double inside = double(std::max(table.width() - 2, 0)) * double(std::max(table.height() - 2, 0));
    summary.areaFraction = inside > 0 ? double(summary.totalArea) / inside : 0;
    return summary;
}

} // namespace isletrix
