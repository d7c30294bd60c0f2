/*
 * Walks the picture column by column and, at each cell pixel not yet reached, runs a stack-driven
 * fill that gathers area, bounds, coordinate sums, outer edges and optional intensities into one
 * record. Reached keeps its marks from one fill to the next, so a cell yields a single record, and
 * cell n sits at index n - 1. When the caller passes labels, that vector doubles as the visited
 * map and ends up holding the cell numbers.
 */
#include "analysis/measure/flood_measure.h"

#include <algorithm>
#include <limits>

namespace isletrix {

namespace {

// Which pixels a fill has reached: the label picture when there is one, else
// a bit per pixel.
class Reached {
public:
    Reached(std::size_t area, std::vector<std::uint32_t>* labels) : labels_(labels)
    {
        // Zero stands for not reached, which is why cell numbers have to start at 1.
        if (labels_)
            labels_->assign(area, 0);
        else
            bits_.assign((area + 63) / 64, 0);
    }
    bool test(std::size_t i) const
    {
        return labels_ ? (*labels_)[i] != 0 : ((bits_[i >> 6] >> (i & 63)) & 1) != 0;
    }
    void mark(std::size_t i, std::uint32_t number)
    {
        if (labels_)
            (*labels_)[i] = number;
        else
            bits_[i >> 6] |= std::uint64_t(1) << (i & 63);
    }

private:
    std::vector<std::uint32_t>* labels_;
    // Rounded up to whole words: 65 pixels take two, and pixel 70 is bit 6 of word 1.
    std::vector<std::uint64_t> bits_;
};

} // namespace

std::vector<CellRecord> measureCellsByFlood(const Picture& work, const IntensityPlane* intensity,
                                            std::vector<std::uint32_t>* labels)
{
    const int width = work.width();
    const int height = work.height();
    const std::size_t w = std::size_t(width);
    std::vector<CellRecord> cells;
    Reached reached(work.area(), labels);
    std::vector<std::size_t> pending;
    const Color* pixels = work.data();
    auto isCell = [&](std::size_t i) { return pixels[i] == CellColor; };

    for (int sx = 1; sx < width; ++sx) {
        for (int sy = 1; sy < height; ++sy) {
            const std::size_t seed = std::size_t(sy) * w + std::size_t(sx);
            if (!isCell(seed) || reached.test(seed))
                continue;
            CellRecord cell;
            cell.number = std::int64_t(cells.size()) + 1;
            cell.xMin = cell.xMax = sx;
            cell.yMin = cell.yMax = cell.firstY = sy;
            // Starts at the largest value so that the first pixel's intensity replaces it.
            cell.minIntensity = std::numeric_limits<std::uint32_t>::max();
            const auto number = std::uint32_t(cell.number);
            std::uint64_t sumX = 0, sumY = 0, sumIntensity = 0;
            // Marked when pushed, not when popped: otherwise a pixel with several reached
            // neighbours could be pushed and counted twice.
            reached.mark(seed, number);
            pending.push_back(seed);
            while (!pending.empty()) {
                const std::size_t i = pending.back();
                pending.pop_back();
                const int x = int(i % w);
                const int y = int(i / w);
                ++cell.area;
                sumX += std::uint64_t(x);
                sumY += std::uint64_t(y);
                cell.xMin = std::min(cell.xMin, x);
                cell.xMax = std::max(cell.xMax, x);
                cell.yMin = std::min(cell.yMin, y);
                cell.yMax = std::max(cell.yMax, y);
                if (intensity) {
                    const std::uint32_t v = intensity->at(x, y);
                    sumIntensity += v;
                    cell.minIntensity = std::min(cell.minIntensity, v);
                    cell.maxIntensity = std::max(cell.maxIntensity, v);
                }
                // Each side facing a non-cell pixel or the picture's border adds one: a lone pixel
                // has 4, two side by side 3 each, 6 together. `inside` is tested before j is used,
                // as at a border j may have wrapped round or lie in another row.
                auto visit = [&](bool inside, std::size_t j) {
                    if (!inside || !isCell(j)) {
                        ++cell.perimeter;
                    } else if (!reached.test(j)) {
                        reached.mark(j, number);
                        pending.push_back(j);
                    }
                };
                visit(x > 0, i - 1);
                visit(x + 1 < width, i + 1);
                visit(y > 0, i - w);
                visit(y + 1 < height, i + w);
            }
            // The seed itself was counted, so the area is at least 1 here.
            cell.centroidX = double(sumX) / double(cell.area);
            cell.centroidY = double(sumY) / double(cell.area);
            cell.touchesFrame = boxTouchesFrame(cell.xMin, cell.yMin, cell.xMax, cell.yMax, width, height);
            if (intensity) {
                cell.meanIntensity = double(sumIntensity) / double(cell.area);
            } else {
                // Nothing was measured, so the starting maximum must not reach the record.
                cell.minIntensity = 0;
            }
            cells.push_back(cell);
        }
    }
    return cells;
}

} // namespace isletrix
