#pragma once

// Pictures too large to hold whole, read a region at a time: tiled TIFF one
// stored tile at a time, the other formats as a stream of rows. Every region
// holds exactly the samples readRaster would give at those pixels (same kind,
// depth and values), so a count in tiles sees the picture a whole count sees.

#include "analysis/files/picture_files.h"
#include "analysis/raster.h"

#include <cstdint>
#include <memory>
#include <string>

namespace isletrix {

class RegionReader {
public:
    virtual ~RegionReader() = default;

    const std::string& path() const { return path_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint64_t area() const { return std::uint64_t(width_) * std::uint64_t(height_); }
    SampleKind kind() const { return kind_; }
    int bits() const { return bits_; }

    // Columns [x, x + cols) of rows [y, y + rows) into `into`, which takes
    // that size (its memory reused when large enough). The region must lie in
    // the picture. Regions are cheapest asked in row-major order: a format
    // read as a stream of rows starts again from the top when asked for a row
    // above the last one read. Throws FileError naming the file and the
    // region or stored tile that could not be read.
    virtual void read(int x, int y, int cols, int rows, Raster& into) = 0;

    // Whether regions cost the same asked in any order (a tiled or striped
    // TIFF) rather than only in row-major order (a stream of rows).
    virtual bool randomAccess() const = 0;

protected:
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    SampleKind kind_ = SampleKind::Grey;
    int bits_ = 8;
};

// Opens the file for reading by regions, the reader chosen by the name's
// extension as readRaster chooses it, and checks its header. The picture may
// have any number of pixels (each side below 2^31). Of a TIFF file, the page
// and sample of `options` (its first page by default: the full resolution;
// SubIFD pyramid levels are never read). Throws FileError.
std::unique_ptr<RegionReader> openRegionReader(const std::string& path, const ReadOptions& options = {});

} // namespace isletrix
