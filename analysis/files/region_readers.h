#pragma once

// The region readers of each format, and what they share: openRegionReader
// picks one of these by the file's name.

#include "analysis/files/region_reader.h"

#include <memory>
#include <string>

namespace isletrix::files {

std::unique_ptr<RegionReader> openTiffRegionReader(const std::string& path, const ReadOptions& options);
std::unique_ptr<RegionReader> openPngRegionReader(const std::string& path);
std::unique_ptr<RegionReader> openJpegRegionReader(const std::string& path);
std::unique_ptr<RegionReader> openBmpRegionReader(const std::string& path);

// Throws std::invalid_argument unless the region lies in the reader's
// picture.
void checkRegion(const RegionReader& reader, int x, int y, int cols, int rows);

// Gives `into` the region's size and the reader's kind and depth, its
// memory reused when large enough; the samples are left to be written.
void shapeRegion(const RegionReader& reader, int cols, int rows, Raster& into);

// Why a picture of this size cannot be read by regions (no pixels, or a side
// of 2^31 or more), or nullptr.
const char* regionSizeProblem(std::uint64_t width, std::uint64_t height);

// "rows 100 to 163" (counted from 0), for messages about a stream.
std::string rowsText(int first, int count);

// Readers fill the protected fields of RegionReader through this.
class RegionReaderBase : public RegionReader {
protected:
    void describe(const std::string& path, int width, int height, SampleKind kind, int bits)
    {
        path_ = path;
        width_ = width;
        height_ = height;
        kind_ = kind;
        bits_ = bits;
    }
};

// A picture decoded whole, handed out by regions: for the kinds of file that
// cannot be decoded a part at a time (an interlaced PNG, say), only when they
// fit MaxPicturePixels.
class HeldRegionReader final : public RegionReaderBase {
public:
    HeldRegionReader(const std::string& path, Raster whole);
    void read(int x, int y, int cols, int rows, Raster& into) override;
    bool randomAccess() const override { return true; }

private:
    Raster whole_;
};

} // namespace isletrix::files
