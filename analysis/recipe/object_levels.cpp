#include "analysis/recipe/object_levels.h"

#include "analysis/count/cell_count.h"
#include "analysis/count/huge_pages.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/threshold/threshold.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace isletrix {

namespace {

// Boxes of more pixels than this are sampled.
constexpr std::size_t SampledBoxArea = std::size_t(1) << 16;

} // namespace

namespace {

void refine(Picture& mask, const Raster& samples, double margin, double leastParting, const MaskEdges& edges,
            std::vector<std::uint8_t>* uncertain)
{
    const int width = mask.width(), height = mask.height();
    const auto w = std::size_t(width);
    const std::uint16_t* values = samples.samples.data();
    const int reach = int(std::ceil(margin));
    // The objects as a count finds them: inside the frame, which every
    // count draws over the outermost pixels anyway. The mask is framed for
    // the labelling and its outermost pixels put back after, rather than
    // copied whole.
    std::vector<Color> outermost;
    const auto eachOutermost = [&](auto&& visit) {
        for (int x = 0; x < width; ++x) {
            visit(x, 0);
            if (height > 1)
                visit(x, height - 1);
        }
        for (int y = 1; y + 1 < height; ++y) {
            visit(0, y);
            if (width > 1)
                visit(width - 1, y);
        }
    };
    eachOutermost([&](int x, int y) { outermost.push_back(mask.pixel(x, y)); });
    frameWorkPicture(mask, width, height);
    BigVector<std::uint32_t> labels(mask.area()); // every entry written by the labelling
    const CellTable objects = labelCells(mask, labels.data());
    std::size_t next = 0;
    eachOutermost([&](int x, int y) { mask.setPixel(x, y, outermost[next++]); });
    // Per object its level, and whether its box parted at all.
    std::vector<std::uint32_t> levelOf(std::size_t(objects.size()) + 1, 0);
    std::vector<bool> parted(std::size_t(objects.size()) + 1, true);
    // Objects whose box and margin reach a cut edge (and the frame's ring
    // inside it, through which they may go on).
    std::vector<bool> unsure(uncertain ? std::size_t(objects.size()) + 1 : 0, false);
    const int cutReach = std::max(reach, 2);
    std::vector<std::uint64_t> histogram;
    // Every level's count in the box at work; zero again between boxes.
    std::vector<std::uint64_t> counts(std::size_t(samples.maxSample()) + 1, 0);
    objects.forEach([&](const CellRecord& object) {
        if (uncertain
            && ((!edges.left && object.xMin - cutReach < 0) || (!edges.top && object.yMin - cutReach < 0)
                || (!edges.right && object.xMax + cutReach >= width)
                || (!edges.bottom && object.yMax + cutReach >= height))) {
            unsure[std::size_t(object.number)] = true;
            return;
        }
        const int left = std::max(0, object.xMin - reach), right = std::min(width - 1, object.xMax + reach);
        const int top = std::max(0, object.yMin - reach), bottom = std::min(height - 1, object.yMax + reach);
        // Otsu's level of the box, over the values present there only; a
        // big box by every other row and column, which gives the same level
        // to within a step or two at a quarter of the reads.
        const std::size_t boxArea = std::size_t(right - left + 1) * std::size_t(bottom - top + 1);
        const int step = boxArea > SampledBoxArea ? 2 : 1;
        std::uint32_t least = samples.maxSample(), most = 0;
        for (int y = top; y <= bottom; y += step) {
            const std::uint16_t* row = values + std::size_t(y) * w;
            for (int x = left; x <= right; x += step) {
                const std::uint16_t v = row[x];
                ++counts[v];
                least = std::min<std::uint32_t>(least, v), most = std::max<std::uint32_t>(most, v);
            }
        }
        histogram.assign(counts.begin() + least, counts.begin() + most + 1);
        std::fill(counts.begin() + least, counts.begin() + most + 1, 0);
        const std::uint32_t split = otsuLevel(histogram);
        const std::uint32_t level = std::uint32_t(least) + split;
        // How well the level parts the box: the variance between the two
        // sides over the whole variance.
        double n = 0, sum = 0, sum2 = 0, n0 = 0, sum0 = 0;
        for (std::size_t v = 0; v < histogram.size(); ++v) {
            const double c = double(histogram[v]), x = double(v);
            n += c, sum += c * x, sum2 += c * x * x;
            if (v <= split)
                n0 += c, sum0 += c * x;
        }
        const double total = sum2 / n - (sum / n) * (sum / n);
        const double n1 = n - n0, sum1 = sum - sum0;
        const double between = n0 > 0 && n1 > 0 ? n0 * n1 / (n * n) * std::pow(sum0 / n0 - sum1 / n1, 2) : 0;
        levelOf[std::size_t(object.number)] = level;
        parted[std::size_t(object.number)] = total > 0 && between >= leastParting * total;
    });
    Color* pixels = mask.data();
    if (!uncertain) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::uint32_t object = labels[i];
            if (object && (values[i] <= levelOf[object] || !parted[object]))
                pixels[i] = Black;
        }
        return;
    }
    uncertain->assign(labels.size(), 0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::uint32_t object = labels[i];
        if (!object)
            continue;
        if (unsure[object])
            (*uncertain)[i] = 1;
        else if (values[i] <= levelOf[object] || !parted[object])
            pixels[i] = Black;
    }
    eachOutermost([&](int x, int y) {
        const bool cut = (x == 0 && !edges.left) || (y == 0 && !edges.top) || (x == width - 1 && !edges.right)
                         || (y == height - 1 && !edges.bottom);
        if (cut && mask.pixel(x, y) == CellColor)
            (*uncertain)[std::size_t(y) * w + std::size_t(x)] = 1;
    });
}

} // namespace

void refineObjectLevels(Picture& mask, const Raster& samples, double margin, double leastParting)
{
    refine(mask, samples, margin, leastParting, MaskEdges{}, nullptr);
}

void refineObjectLevels(Picture& mask, const Raster& samples, double margin, double leastParting,
                        const MaskEdges& edges, std::vector<std::uint8_t>& uncertain)
{
    refine(mask, samples, margin, leastParting, edges, &uncertain);
}

} // namespace isletrix
