#pragma once

// Layout constants and little-endian field access shared by the BMP reader
// and writer.

#include <cstddef>
#include <cstdint>

namespace isletrix::bmp {

inline constexpr std::size_t FileHeaderSize = 14;
inline constexpr std::size_t CoreHeaderSize = 12; // OS/2 1.x BITMAPCOREHEADER
inline constexpr std::size_t InfoHeaderSize = 40; // BITMAPINFOHEADER
inline constexpr std::size_t Os2v2HeaderSize = 64;

// biCompression values.
enum Compression : std::uint32_t {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    Bitfields = 3,
    Jpeg = 4,
    Png = 5,
    AlphaBitfields = 6,
    Cmyk = 11,
    CmykRle8 = 12,
    CmykRle4 = 13,
};

// Bytes per stored row: rows are padded to a multiple of 4 bytes.
constexpr std::uint64_t rowStride(std::uint64_t width, unsigned bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

inline std::uint16_t get16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

inline std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

inline void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

inline void put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

} // namespace isletrix::bmp
