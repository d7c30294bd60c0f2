/*
 * Weighs a picture's memory need in the window against two limits and words the refusal.
 * tooLargeForWindow opens the file's header for its size and sample kind, has windowPictureBytes
 * turn them into bytes, and compares the pixels with the fixed limit and the bytes with what is
 * free.
 */
#include "editing/window_budget.h"

#include "analysis/files/region_reader.h"
#include "analysis/tiles/tile_budget.h"

namespace isletrix {

std::uint64_t windowPictureBytes(std::uint64_t area, int channels)
{
    // Beside a count's own: the display image and the lines, 4 bytes a
    // pixel each.
    return wholeCountBytes(area, channels, true) + 8 * area;
}

std::optional<std::string> tooLargeForWindow(const std::string& path, const PlaneRequest& plane,
                                             std::uint64_t available)
{
    std::unique_ptr<RegionReader> header;
    try {
        ReadOptions options;
        // With no page asked for, the header of page 0 is measured.
        options.page = plane.page.value_or(0);
        header = openRegionReader(path, options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::uint64_t need = windowPictureBytes(header->area(), header->kind() == SampleKind::Rgb ? 3 : 1);
    const std::string size =
        path + " is " + std::to_string(header->width()) + " x " + std::to_string(header->height()) + " pixels";
    const std::string instead = " Count it with isletrix-count, which counts it in tiles.";
    // The pixel limit goes first, so a picture past it is refused however much memory is free.
    if (header->area() > MaxPicturePixels)
        return size + ": too large to open in the window, which opens pictures of up to "
            + std::to_string(MaxPicturePixels) + " pixels (it would take about " + memoryText(need) + ")."
            + instead;
    // A need exactly equal to the free memory still fits.
    if (need > available)
        return size + ": too large to open in the window (it would take about " + memoryText(need) + ", and "
            + memoryText(available) + " are free)." + instead;
    return std::nullopt;
}

} // namespace isletrix
