/*
 * Checks and serves rectangular regions of a picture, and picks the reader that can produce them.
 * A region request first passes checkRegion, then shapeRegion sizes the caller's raster, and only
 * then are samples copied or decoded into it. HeldRegionReader does this from a raster already in
 * memory, so its regions may be asked in any order. openRegionReader is the way in: it maps the
 * file's format to the opener for that format.
 */
#include "analysis/files/region_reader.h"

#include "analysis/files/region_readers.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace isletrix {

namespace files {

// Empty regions pass, even at the far edge: x == width with cols == 0 is accepted.
void checkRegion(const RegionReader& reader, int x, int y, int cols, int rows)
{
    // In 64 bits: x + cols may pass INT_MAX.
    if (x < 0 || y < 0 || cols < 0 || rows < 0 || std::int64_t(x) + cols > reader.width()
        || std::int64_t(y) + rows > reader.height())
        throw std::invalid_argument("region of " + std::to_string(cols) + " x " + std::to_string(rows) + " pixels at "
                                    + std::to_string(x) + ", " + std::to_string(y) + " is not inside the "
                                    + std::to_string(reader.width()) + " x " + std::to_string(reader.height())
                                    + " picture of " + reader.path());
}

void shapeRegion(const RegionReader& reader, int cols, int rows, Raster& into)
{
    into.width = cols;
    into.height = rows;
    into.kind = reader.kind();
    into.bits = reader.bits();
    // Rows are packed without gaps: 10 x 4 RGB pixels take 120 samples. The size fields are set
    // first because channels() is asked of `into` itself.
    into.samples.resize(std::size_t(cols) * std::size_t(rows) * std::size_t(into.channels()));
}

const char* regionSizeProblem(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return "no pixels";
    // Readers keep sides as int, so this must be checked before a width or height is cast.
    if (width > std::uint64_t(INT_MAX) || height > std::uint64_t(INT_MAX))
        return "a side of 2^31 pixels or more";
    return nullptr;
}

std::string rowsText(int first, int count)
{
    if (count == 1)
        return "row " + std::to_string(first);
    // The last row is included, hence the - 1; the sum is taken in 64 bits so that it cannot
    // overflow int.
    return "rows " + std::to_string(first) + " to " + std::to_string(std::int64_t(first) + count - 1);
}

HeldRegionReader::HeldRegionReader(const std::string& path, Raster whole) : whole_(std::move(whole))
{
    describe(path, whole_.width, whole_.height, whole_.kind, whole_.bits);
}

void HeldRegionReader::read(int x, int y, int cols, int rows, Raster& into)
{
    checkRegion(*this, x, y, cols, rows);
    shapeRegion(*this, cols, rows, into);
    const std::size_t channels = std::size_t(whole_.channels());
    for (int r = 0; r < rows; ++r) {
        // x counts pixels, the pointer counts samples: column 10 of an RGB row starts at sample
        // 30.
        const std::uint16_t* from = whole_.row(y + r) + channels * std::size_t(x);
        std::copy(from, from + channels * std::size_t(cols), into.row(r));
    }
}

} // namespace files

std::unique_ptr<RegionReader> openRegionReader(const std::string& path, const ReadOptions& options)
{
    // Unknown leaves the switch and ends in the throw below, as would a value without a case.
    switch (checkedPictureFormat(path, options)) {
    case PictureFormat::Tiff:
        return files::openTiffRegionReader(path, options);
    case PictureFormat::Png:
        return files::openPngRegionReader(path);
    case PictureFormat::Jpeg:
        return files::openJpegRegionReader(path);
    case PictureFormat::Bmp:
        return files::openBmpRegionReader(path);
    case PictureFormat::Unknown:
        break;
    }
    throw FileError(path + ": unsupported file type");
}

} // namespace isletrix
