#include "analysis/tiles/tile_budget.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace isletrix {

std::uint64_t wholeCountBytes(std::uint64_t area, int channels, bool measured, CountSteps steps)
{
    // 2-byte samples, the 4-byte picture, and the count's tables: about
    // 2 bytes a pixel, 4 more with the cells measured and their intensity.
    // The recipe's steps hold at their peak about 12 bytes a pixel besides
    // the samples, 28 with the split (as measured).
    const std::uint64_t counted = 4 + (measured ? 6 : 2);
    const std::uint64_t prepared = steps == CountSteps::Recipe ? 12 : steps == CountSteps::RecipeAndSplit ? 28 : 0;
    return area * (2 * std::uint64_t(channels) + std::max(counted, prepared));
}

std::uint64_t tiledCountBytes(int width, int height, int channels, int tile, int threads, bool streamed,
                              int recipeMargin, CountSteps steps)
{
    const std::uint64_t ringed = std::uint64_t(tile + 2) * std::uint64_t(tile + 2);
    // Per thread: samples, work picture, mask, intensities and the tile's
    // runs and labels.
    std::uint64_t perTile = ringed * (2 * std::uint64_t(channels) + 4 + 1 + 4 + 8);
    if (recipeMargin > 0) {
        // And the tile with its margin: samples, the prepared plane and its
        // copies, the prepared samples, the mask, its labels and what is
        // known of it, the work picture and the intensities.
        // The split adds its analysis (distances, links, regions and their
        // scratch) and the brightness planes.
        const std::uint64_t side = std::uint64_t(tile) + 2 * std::uint64_t(recipeMargin);
        const std::uint64_t split = steps == CountSteps::RecipeAndSplit ? 40 : 0;
        perTile += side * side * (2 * std::uint64_t(channels) + 12 + 2 + 4 + 4 + 1 + 4 + 2 + split);
    }
    const int rows = tile + 2 * std::max(1, recipeMargin);
    const std::uint64_t band = streamed ? std::uint64_t(width) * std::uint64_t(rows) * 2 * std::uint64_t(channels) * 2 : 0;
    // Four sides of 4 bytes a pixel for every tile.
    const std::uint64_t across = (std::uint64_t(width) + tile - 1) / std::uint64_t(tile);
    const std::uint64_t down = (std::uint64_t(height) + tile - 1) / std::uint64_t(tile);
    const std::uint64_t seams = across * down * 4 * 4 * std::uint64_t(tile);
    return perTile * std::uint64_t(threads) + band + seams + (std::uint64_t(64) << 20);
}

std::uint64_t availableMemory()
{
    std::ifstream info("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (info >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : std::uint64_t(1) << 32;
}

std::optional<std::uint64_t> parseMemorySize(std::string_view text)
{
    if (!text.empty() && (text.back() == 'B' || text.back() == 'b'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    double scale = 1;
    switch (text.back()) {
    case 'K': case 'k': scale = 1024.0; break;
    case 'M': case 'm': scale = 1024.0 * 1024; break;
    case 'G': case 'g': scale = 1024.0 * 1024 * 1024; break;
    case 'T': case 't': scale = 1024.0 * 1024 * 1024 * 1024; break;
    default: break;
    }
    if (scale != 1)
        text.remove_suffix(1);
    // Digits and a point only: no sign, exponent or infinity. Read whatever
    // the locale's decimal point.
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.find_first_not_of("0123456789.") != std::string_view::npos || error != std::errc()
        || end != text.data() + text.size())
        return std::nullopt;
    const double bytes = number * scale;
    if (!(bytes >= 1) || bytes > 1e18)
        return std::nullopt;
    return std::uint64_t(bytes);
}

std::string memoryText(std::uint64_t bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.3g %s", value, units[unit]);
    return text;
}

std::optional<int> tileSideWithin(std::uint64_t budget, int width, int height, int channels, int threads,
                                  bool streamed, int preferred, int recipeMargin, CountSteps steps)
{
    for (int tile = preferred; tile >= 64; tile /= 2)
        if (tiledCountBytes(width, height, channels, tile, threads, streamed, recipeMargin, steps) <= budget)
            return tile;
    return std::nullopt;
}

} // namespace isletrix
