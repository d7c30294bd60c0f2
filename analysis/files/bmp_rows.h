#pragma once

// The BMP reader's header check and row decoders, for the whole-picture
// reader and the region reader alike.

#include "analysis/color.h"
#include "analysis/files/bmp_format.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace isletrix::bmp {

// 2^30 pixels is already a 4 GiB picture buffer.
inline constexpr std::uint64_t MaxPixels = std::uint64_t(1) << 30;
// Headers, masks and palette always lie within this many leading bytes.
inline constexpr std::size_t HeadBytes = FileHeaderSize + 124 + 16 + 256 * 4;

// Where and how the pixels of one file are stored.
struct Layout {
    std::int64_t width = 0;
    std::int64_t height = 0; // always positive; topDown keeps the sign
    bool topDown = false;
    unsigned bpp = 0;
    std::uint32_t compression = Rgb;
    std::uint32_t masks[3] = {}; // red, green, blue, for 16 and 32 bits
    std::uint64_t paletteOffset = 0;
    std::uint64_t paletteEntries = 0;
    std::uint64_t paletteEntrySize = 4;
    std::uint64_t dataOffset = 0;

    bool rle() const { return compression == Rle8 || compression == Rle4; }
    bool fields() const { return compression == Bitfields || compression == AlphaBitfields; }
    std::uint64_t pixels() const { return std::uint64_t(width) * std::uint64_t(height); }
    std::string dimensions() const { return std::to_string(width) + " x " + std::to_string(height); }
};

// Indices past a short palette read as black: a border colour, so a broken
// index can split cells but never create cell area.
using Palette = std::array<Color, 256>;

// Reads and validates every header field of a file of `size` bytes whose
// first min(size, HeadBytes) bytes are `head`; afterwards the palette and the
// pixel data are known to lie inside the file. Throws BmpError, naming the
// file, for anything malformed or unsupported or of more than maxPixels.
Layout readLayout(std::span<const std::uint8_t> head, std::uint64_t size, const std::string& name,
                  std::uint64_t maxPixels = MaxPixels);

Palette readPalette(std::span<const std::uint8_t> head, const Layout& l);

// Decodes n stored pixels of an uncompressed row from src (starting on a
// byte) into exact 0x00BBGGRR colours.
using RowDecode = std::function<void(const std::uint8_t* src, Color* dst, std::size_t n)>;
RowDecode rowDecoder(const Layout& l, const Palette& pal);

} // namespace isletrix::bmp
