/*
 * Decodes a whole PNG into a raster, with PngRows driving libpng. Size and plausibility are judged
 * from the header before the raster is shaped; then start, the rows and finish must follow in that
 * order. A step that returns false ends the decoding with a FileError carrying png.reason().
 */
#include "analysis/files/file_access.h"
#include "analysis/files/picture_files.h"
#include "analysis/files/png_rows.h"
#include "analysis/files/raster_fill.h"

#include <new>

namespace isletrix {
namespace {

using namespace files;

// Deflate expands a byte to at most about 1032; a file with less data than
// that allows for its pixels is truncated, refused before allocating.
constexpr std::uint64_t MaxDeflateRatio = 1040;

constexpr std::uint64_t MaxPngFileBytes = std::uint64_t(1) << 33;

} // namespace

Raster decodePng(std::span<const std::uint8_t> bytes, const std::string& name)
{
    PngRows png(bytes, name);
    const std::uint32_t width = png.width();
    const std::uint32_t height = png.height();
    if (const char* why = sizeProblem(width, height))
        throw FileError(name + ": picture too large or empty (" + sizeText(width, height) + " pixels, " + why + ")");
    // Each row is a filter byte plus its packed samples, rounded up to whole bytes: 10 pixels of
    // 1-bit grey take 1 + (10 + 7) / 8 = 3. fileChannels() is used because alpha is stored even
    // though it is not handed out. An 8-bit RGB picture of 1000 x 1000 needs 3001000 bytes, so a
    // file under 2886 bytes is refused.
    const std::uint64_t raw =
        std::uint64_t(height) * (1 + (std::uint64_t(width) * png.fileChannels() * png.bitDepth() + 7) / 8);
    if (raw > std::uint64_t(bytes.size()) * MaxDeflateRatio)
        throw FileError(name + ": truncated PNG file (too little data for " + sizeText(width, height) + " pixels)");
    Raster raster;
    shapeRaster(raster, width, height, png.kind(), png.bits(), name);
    const auto failed = [&] { throw FileError(name + ": " + png.reason()); };
    if (!png.start())
        failed();
    const std::size_t rowSamples = std::size_t(width) * std::size_t(png.channels());
    // Interlaced passes each touch rows all over the picture, so every row needs its storage until
    // the last pass is done.
    if (png.interlaced()) {
        // Read whole: 16-bit rows straight into the raster, 8-bit ones
        // through bytes widened afterwards.
        std::vector<std::uint8_t> narrow;
        std::vector<png_bytep> rows;
        try {
            rows.resize(height);
            if (!png.wide())
                narrow.resize(rowSamples * height);
        } catch (const std::bad_alloc&) {
            throw FileError(name + ": not enough memory for " + sizeText(width, height) + " pixels");
        }
        for (std::uint32_t y = 0; y < height; ++y)
            rows[y] = png.wide() ? reinterpret_cast<png_bytep>(raster.row(int(y))) : narrow.data() + rowSamples * y;
        if (!png.readImage(rows.data()))
            failed();
        if (!png.wide())
            for (std::uint32_t y = 0; y < height; ++y)
                widenBytes(narrow.data() + rowSamples * y, raster.row(int(y)), rowSamples);
    } else {
        for (std::uint32_t y = 0; y < height; ++y)
            if (!png.readRow(raster.row(int(y))))
                failed();
    }
    // Reading on to the end makes a file cut off after its last row fail too.
    if (!png.finish())
        failed();
    return raster;
}

Raster readPngFile(const std::string& path)
{
    // The vector must live until decodePng returns, since PngRows keeps only a pointer into it.
    const auto bytes = readWholeFile(path, MaxPngFileBytes);
    return decodePng(bytes, path);
}

} // namespace isletrix
