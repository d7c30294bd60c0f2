#pragma once

// Reading by regions against reading whole, on any bytes: where both read a
// file, every region holds what the whole picture holds there; where the
// region reader refuses, it says so with a FileError.

#include "analysis/files/region_reader.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace isletrix {

// Returns an empty string when the readers agree, else what differs.
inline std::string regionsDifferFromWhole(std::span<const std::uint8_t> bytes, const std::string& extension)
{
    const std::string path = "/tmp/isletrix-region-check-" + std::to_string(::getpid()) + extension;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::optional<Raster> whole;
    try {
        whole = readRaster(path);
    } catch (const FileError&) {
    }
    std::string differs;
    try {
        const std::unique_ptr<RegionReader> reader = openRegionReader(path);
        if (whole && (reader->width() != whole->width || reader->height() != whole->height
                      || reader->kind() != whole->kind || reader->bits() != whole->bits))
            differs = "the header reads otherwise";
        // Bands of a few rows, then a block back up, as a count asks.
        const int w = reader->width(), h = reader->height();
        if (differs.empty() && reader->area() <= (std::uint64_t(1) << 22)) {
            Raster region;
            const auto compare = [&](int x, int y, int cols, int rows) {
                reader->read(x, y, cols, rows, region);
                if (!whole || !differs.empty())
                    return;
                const std::size_t c = std::size_t(whole->channels());
                for (int r = 0; r < rows && differs.empty(); ++r)
                    if (!std::equal(region.row(r), region.row(r) + std::size_t(cols) * c,
                                    whole->row(y + r) + std::size_t(x) * c))
                        differs = "row " + std::to_string(y + r) + " of a region differs";
            };
            for (int y = 0; y < h; y += 7)
                compare(0, y, w, std::min(7, h - y));
            compare(w / 3, h / 3, w - w / 3, h - h / 3);
        }
    } catch (const FileError&) {
    }
    ::unlink(path.c_str());
    return differs;
}

} // namespace isletrix
