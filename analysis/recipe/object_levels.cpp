#include "analysis/recipe/object_levels.h"

#include "analysis/threshold/threshold.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace isletrix {

void refineObjectLevels(Picture& mask, const Raster& samples, double margin, double leastParting)
{
    const int width = mask.width(), height = mask.height();
    const auto w = std::size_t(width);
    Color* pixels = mask.data();
    const std::uint16_t* values = samples.samples.data();
    const int reach = int(std::ceil(margin));
    std::vector<std::uint8_t> seen(mask.area(), 0);
    std::vector<std::uint32_t> object;
    std::vector<std::uint64_t> histogram;
    for (std::size_t start = 0; start < mask.area(); ++start) {
        if (pixels[start] != White || seen[start])
            continue;
        // The object and its box.
        object.assign(1, std::uint32_t(start));
        seen[start] = 1;
        int left = width, right = 0, top = height, bottom = 0;
        for (std::size_t next = 0; next < object.size(); ++next) {
            const std::uint32_t p = object[next];
            const int x = int(p % w), y = int(p / w);
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
            const auto visit = [&](std::uint32_t q) {
                if (pixels[q] == White && !seen[q]) {
                    seen[q] = 1;
                    object.push_back(q);
                }
            };
            if (x > 0)
                visit(p - 1);
            if (x + 1 < width)
                visit(p + 1);
            if (y > 0)
                visit(p - std::uint32_t(w));
            if (y + 1 < height)
                visit(p + std::uint32_t(w));
        }
        left = std::max(0, left - reach), right = std::min(width - 1, right + reach);
        top = std::max(0, top - reach), bottom = std::min(height - 1, bottom + reach);
        // Otsu's level of the box, over the values present there only.
        std::uint16_t least = 0xFFFF, most = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const std::uint16_t v = values[std::size_t(y) * w + std::size_t(x)];
                least = std::min(least, v), most = std::max(most, v);
            }
        histogram.assign(std::size_t(most - least) + 1, 0);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                ++histogram[values[std::size_t(y) * w + std::size_t(x)] - least];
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
        const bool parted = total > 0 && between >= leastParting * total;
        for (const std::uint32_t p : object)
            if (values[p] <= level || !parted)
                pixels[p] = Black;
    }
}

} // namespace isletrix
