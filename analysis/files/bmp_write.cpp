/*
 * Turns a picture into a 24-bit BMP, either as bytes in memory or as a file. Both routes first ask
 * problem() whether the picture fits the format, then emit the block from headers() and the rows
 * from encodeRow(), bottom row first. The file route holds just one encoded row of its own at a
 * time and hands the bytes to FileSave.
 */
#include "analysis/files/bmp.h"
#include "analysis/files/bmp_format.h"
#include "analysis/files/file_save.h"

#include <algorithm>
#include <array>
#include <limits>

namespace isletrix {
namespace {

using namespace bmp;

constexpr std::size_t HeadersSize = FileHeaderSize + InfoHeaderSize;
constexpr std::uint32_t PixelsPerMetre = 2835; // 72 dpi

std::uint64_t imageSize(const Picture& pic)
{
    // Each row is padded to a multiple of 4 bytes: 5 x 3 pixels take 15 bytes a row, stored as 16,
    // so 48 in all.
    return rowStride(std::uint64_t(pic.width()), 24) * std::uint64_t(pic.height());
}

// Why the picture cannot be written, or nullptr.
const char* problem(const Picture& pic)
{
    if (pic.isEmpty())
        return "nothing to write (empty picture)";
    // The header stores sizes in 32 bits; headers() narrows them without a check and relies on
    // this one.
    if (HeadersSize + imageSize(pic) > std::numeric_limits<std::uint32_t>::max())
        return "picture too large for a BMP file";
    return nullptr;
}

// File header and 40-byte info header of a 24-bit bottom-up BI_RGB file.
std::array<std::uint8_t, HeadersSize> headers(const Picture& pic)
{
    const auto pixelBytes = std::uint32_t(imageSize(pic));
    std::array<std::uint8_t, HeadersSize> out{};
    std::uint8_t* f = out.data();
    f[0] = 'B';
    f[1] = 'M';
    put32(f + 2, std::uint32_t(HeadersSize) + pixelBytes);
    put32(f + 10, std::uint32_t(HeadersSize));
    std::uint8_t* i = f + FileHeaderSize;
    put32(i, std::uint32_t(InfoHeaderSize));
    put32(i + 4, std::uint32_t(pic.width()));
    // A positive height declares the rows bottom-up, so both writers must start with the last row.
    put32(i + 8, std::uint32_t(pic.height()));
    put16(i + 12, 1);
    put16(i + 14, 24);
    put32(i + 16, Rgb);
    put32(i + 20, pixelBytes);
    put32(i + 24, PixelsPerMetre);
    put32(i + 28, PixelsPerMetre);
    return out;
}

// Blue, green, red per pixel; the row's padding bytes are left as they are
// (callers hand in zeroed buffers).
void encodeRow(const Color* src, int w, std::uint8_t* dst)
{
    for (int x = 0; x < w; ++x, dst += 3) {
        dst[0] = blueOf(src[x]);
        dst[1] = greenOf(src[x]);
        dst[2] = redOf(src[x]);
    }
}

} // namespace

std::vector<std::uint8_t> encodeBmp(const Picture& picture)
{
    if (const char* why = problem(picture))
        throw BmpError(std::string("cannot encode as BMP: ") + why);
    const auto head = headers(picture);
    const std::uint64_t stride = rowStride(std::uint64_t(picture.width()), 24);
    std::vector<std::uint8_t> out(HeadersSize + imageSize(picture));
    std::copy(head.begin(), head.end(), out.begin());
    const int h = picture.height();
    for (int r = 0; r < h; ++r)
        encodeRow(picture.row(h - 1 - r), picture.width(), out.data() + HeadersSize + std::uint64_t(r) * stride);
    return out;
}

void writeBmpFile(const Picture& picture, const std::string& path)
{
    // Tested before FileSave exists, so a refused picture leaves an existing file alone.
    if (const char* why = problem(picture))
        throw BmpError(path + ": cannot write: " + why);
    const auto head = headers(picture);
    // Reused for every row; its padding stays zero because encodeRow() never writes there.
    std::vector<std::uint8_t> row(rowStride(std::uint64_t(picture.width()), 24));

    // The announced size must equal the bytes written exactly, or FileSave throws.
    FileSave file(path, HeadersSize + imageSize(picture));
    file.write(head);
    for (int y = picture.height() - 1; y >= 0; --y) {
        encodeRow(picture.row(y), picture.width(), row.data());
        file.write(row);
    }
    file.commit();
}

} // namespace isletrix
