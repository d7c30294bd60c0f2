#pragma once

// libpng over PNG bytes in memory, handing out rows as a raster holds them:
// grey or RGB, 8 or 16 bits (palettes expanded, alpha dropped, fewer bits
// unpacked to a byte each). The whole-picture reader and the region reader
// both decode through it. Nothing is printed; failures are kept as a reason
// for the caller's message.

#include "analysis/files/png_messages.h"
#include "analysis/raster.h"

#include <png.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace isletrix::files {

class PngRows {
public:
    // Reads the header; FileError "NAME: reason" when it cannot.
    PngRows(std::span<const std::uint8_t> bytes, const std::string& name);
    ~PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    SampleKind kind() const { return colorType_ & PNG_COLOR_MASK_COLOR ? SampleKind::Rgb : SampleKind::Grey; }
    int channels() const { return kind() == SampleKind::Rgb ? 3 : 1; }
    int bits() const { return colorType_ == PNG_COLOR_TYPE_PALETTE ? 8 : bitDepth_; }
    int fileChannels() const;
    int bitDepth() const { return bitDepth_; }
    bool interlaced() const { return interlaced_; }
    bool wide() const { return bits() == 16; }

    // Sets libpng's transforms: after it, rows can be read. False on failure.
    bool start();
    // The next row, width() x channels() samples. False on failure.
    bool readRow(std::uint16_t* out);
    // An interlaced picture whole: a pointer per row to width() x channels()
    // samples of 16 bits, or of 8 bits (bytes) for 8-bit pictures.
    bool readImage(png_bytep* rows);
    // Reads what follows the last row. False on failure.
    bool finish();

    // Why the last call failed: "truncated PNG file", "broken PNG file (...)".
    std::string reason() const;

private:
    bool readHeader();
    static void onRead(png_structp png, png_bytep out, png_size_t count);

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool truncated_ = false;
    PngMessage message_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    png_uint_32 width_ = 0;
    png_uint_32 height_ = 0;
    int bitDepth_ = 0;
    int colorType_ = 0;
    bool interlaced_ = false;
    std::vector<std::uint8_t> bytes_; // one 8-bit row before widening
};

} // namespace isletrix::files
