#include "analysis/files/file_access.h"
#include "analysis/files/jpeg_rows.h"
#include "analysis/files/picture_files.h"
#include "analysis/files/raster_fill.h"

#include <algorithm>
#include <new>
#include <vector>

namespace isletrix {
namespace {

using namespace files;

constexpr std::uint64_t MaxJpegFileBytes = std::uint64_t(1) << 32;

// Huffman coding spends at least one bit on every 8 x 8 block of the most
// finely sampled component, so a file of n bytes holds at most 512 n pixels.
// Arithmetic coding has no such floor.
constexpr std::uint64_t MaxPixelsPerByte = 512;

} // namespace

Raster decodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name)
{
    JpegRows jpeg(bytes, name);
    const std::uint32_t width = jpeg.width();
    const std::uint32_t height = jpeg.height();
    if (const char* why = sizeProblem(width, height))
        throw FileError(name + ": picture too large or empty (" + sizeText(width, height) + " pixels, " + why + ")");
    if (!jpeg.arithmetic() && std::uint64_t(width) * height > MaxPixelsPerByte * bytes.size())
        throw FileError(name + ": truncated JPEG file (too little data for " + sizeText(width, height) + " pixels)");
    Raster raster;
    shapeRaster(raster, width, height, jpeg.kind(), 8, name, NewSamples::AsRowsArrive);
    const std::size_t rowSamples = std::size_t(width) * std::size_t(jpeg.channels());
    std::vector<std::uint8_t> band;
    try {
        band.resize(rowSamples * std::size_t(jpeg.bandRows()));
    } catch (const std::bad_alloc&) {
        throw FileError(name + ": not enough memory for " + sizeText(width, height) + " pixels");
    }
    const auto failed = [&] { throw FileError(name + ": " + jpeg.reason()); };
    if (!jpeg.start())
        failed();
    // A band of rows at a time (libjpeg's preferred count), widened into
    // the raster.
    while (jpeg.nextRow() < height) {
        std::uint8_t* rows[16];
        const unsigned first = jpeg.nextRow();
        const unsigned count = std::min<unsigned>(unsigned(jpeg.bandRows()), height - first);
        for (unsigned i = 0; i < count; ++i)
            rows[i] = band.data() + rowSamples * i;
        unsigned got = 0;
        if (!jpeg.readRows(rows, count, got))
            failed();
        rowsArrive(raster, first + got);
        for (unsigned i = 0; i < got; ++i)
            widenBytes(rows[i], raster.row(int(first + i)), rowSamples);
    }
    if (!jpeg.finish())
        failed();
    return raster;
}

Raster readJpegFile(const std::string& path)
{
    const auto bytes = readWholeFile(path, MaxJpegFileBytes);
    return decodeJpeg(bytes, path);
}

} // namespace isletrix
