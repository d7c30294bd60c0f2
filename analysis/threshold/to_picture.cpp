/*
 * Turns raster samples into 8-bit colours through a lookup table with one entry per sample value.
 * The plain conversion maps the full range of the bit depth; the display conversion scans for the
 * lowest and highest samples and stretches those, falling back to the plain one when there is
 * nothing to stretch. The raster is checked before its depth or samples are used.
 */
#include "analysis/threshold/threshold.h"

#include <algorithm>
#include <cstddef>

namespace isletrix {

namespace {

// The 8-bit value of every sample value 0..maximum: one load per sample,
// quicker here than working the value out (measured on RGB).
using Table = std::vector<std::uint8_t>;

Table countedTable(int bits)
{
    const std::uint32_t maximum = (std::uint32_t(1) << bits) - 1;
    Table table(std::size_t(maximum) + 1);
    for (std::uint32_t v = 0; v <= maximum; ++v) {
        // Below 8 bits the range is spread with rounding: at 4 bits, 7 becomes (1785 + 7) / 15 =
        // 119. From 8 bits up the top bits are kept, with 255 reserved for the maximum: at 12
        // bits, 4080 >> 4 is 255 and is held to 254.
        if (bits < 8)
            table[v] = std::uint8_t((v * 255 + maximum / 2) / maximum);
        else if (v == maximum)
            table[v] = 255;
        else
            table[v] = std::uint8_t(std::min<std::uint32_t>(v >> (bits - 8), 254));
    }
    return table;
}

// lowest..highest stretched to 0..255, rounded to the nearest.
Table stretchedTable(std::uint32_t maximum, std::uint32_t lowest, std::uint32_t highest)
{
    Table table(std::size_t(maximum) + 1, 255);
    const std::uint32_t range = highest - lowest;
    // Entries above highest keep their initial 255. With 100..300, 150 becomes (12750 + 100) / 200
    // = 64.
    for (std::uint32_t v = 0; v <= highest; ++v)
        table[v] = v <= lowest ? 0 : std::uint8_t(((v - lowest) * 255 + range / 2) / range);
    return table;
}

void throughTable(const Raster& raster, const Table& table, Picture& out)
{
    out.setSize(raster.width, raster.height);
    const std::size_t area = raster.area();
    const std::uint16_t* in = raster.samples.data();
    Color* pixels = out.data();
    // Samples beyond the bit depth take the last entry, as they would otherwise index past the
    // table.
    const std::size_t top = table.size() - 1;
    auto value = [&](std::size_t k) -> Color { return table[std::min<std::size_t>(in[k], top)]; };
    if (raster.kind == SampleKind::Grey) {
        for (std::size_t i = 0; i < area; ++i)
            pixels[i] = value(i) * 0x010101u;
    } else {
        for (std::size_t i = 0; i < area; ++i)
            pixels[i] = value(3 * i) | value(3 * i + 1) << 8 | value(3 * i + 2) << 16;
    }
}

Picture throughTable(const Raster& raster, const Table& table)
{
    Picture out;
    throughTable(raster, table, out);
    return out;
}

} // namespace

Picture toPicture(const Raster& raster)
{
    checkRaster(raster);
    return throughTable(raster, countedTable(raster.bits));
}

void toPicture(const Raster& raster, Picture& out)
{
    checkRaster(raster);
    throughTable(raster, countedTable(raster.bits), out);
}

Picture toDisplayPicture(const Raster& raster)
{
    checkRaster(raster);
    if (raster.bits <= 8 || raster.samples.empty())
        return toPicture(raster);
    // A plain loop over values, which the compiler vectorises (minmax_element
    // tracks positions and does not).
    std::uint16_t lowest = 0xFFFF, highest = 0;
    for (std::uint16_t v : raster.samples) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    const std::uint32_t maximum = raster.maxSample();
    const std::uint32_t low = std::min<std::uint32_t>(lowest, maximum);
    const std::uint32_t high = std::min<std::uint32_t>(highest, maximum);
    // With a single value the stretched table would map it to 0 and give a black picture.
    if (low == high)
        return toPicture(raster);
    return throughTable(raster, stretchedTable(maximum, low, high));
}

} // namespace isletrix
