#include "analysis/files/bmp.h"
#include "analysis/files/bmp_format.h"
#include "analysis/files/bmp_rows.h"
#include "analysis/files/file_access.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace isletrix::bmp {
namespace {

// RLE can describe any size in a few bytes (end-of-bitmap leaves the rest
// blank), so its size is bounded by the data instead: encoders spend two bytes
// per 255 pixels at best; the bound leaves eight times that for blank areas,
// and small pictures (4 MiB of pixels) pass whatever their data.
constexpr std::uint64_t RleFreePixels = std::uint64_t(1) << 20;
constexpr std::uint64_t RlePixelsPerByte = 1024;
// Largest file accepted: a MaxPixels 32-bit picture plus headers.
constexpr std::uintmax_t MaxFileBytes = (std::uintmax_t(4) << 30) + (std::uintmax_t(1) << 20);
// Pixel data is read from a file, and rows decoded, in pieces of at most this size.
constexpr std::uint64_t ChunkBytes = std::uint64_t(1) << 20;


[[noreturn]] void refuse(const std::string& name, const std::string& reason)
{
    throw BmpError(name + ": " + reason);
}

std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(v));
    return text;
}

std::string compressionName(std::uint32_t c)
{
    switch (c) {
    case Jpeg: return "JPEG";
    case Png: return "PNG";
    case Cmyk: return "CMYK";
    case CmykRle8: return "CMYK RLE8";
    case CmykRle4: return "CMYK RLE4";
    default: return std::to_string(c);
    }
}


bool supportedCompression(std::uint32_t c)
{
    return c == Rgb || c == Rle8 || c == Rle4 || c == Bitfields || c == AlphaBitfields;
}

bool supportedDepth(unsigned bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

void checkMasks(const Layout& l, const std::string& name)
{
    static const char* const channel[3] = {"red", "green", "blue"};
    const std::uint64_t pixelBits = (std::uint64_t(1) << l.bpp) - 1;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t m = l.masks[i];
        if (m == 0)
            refuse(name, std::string("bad bit-field masks (") + channel[i] + " mask is empty)");
        if ((std::uint64_t(m) >> std::countr_zero(m)) != (std::uint64_t(1) << std::popcount(m)) - 1)
            refuse(name, std::string("bad bit-field masks (") + channel[i] + " mask " + hex(m)
                    + " is not contiguous)");
        if (m & ~pixelBits)
            refuse(name, std::string("bad bit-field masks (") + channel[i] + " mask " + hex(m)
                    + " exceeds " + std::to_string(l.bpp) + "-bit pixels)");
    }
    if ((l.masks[0] & l.masks[1]) | (l.masks[0] & l.masks[2]) | (l.masks[1] & l.masks[2]))
        refuse(name, "bad bit-field masks (colour masks overlap)");
}

// Reads and validates every header field of a file of `size` bytes whose
// first min(size, HeadBytes) bytes are `head`; afterwards the palette and the
// pixel data are known to lie inside the file.
class HeaderReader {
public:
    HeaderReader(std::span<const std::uint8_t> head, std::uint64_t size, const std::string& name,
                 std::uint64_t maxPixels)
        : b_(head.data()), size_(size), name_(name), maxPixels_(maxPixels)
    {
    }

    Layout read()
    {
        fileHeader();
        infoHeader();
        format();
        dimensions();
        masks();
        palette();
        pixelData();
        return l_;
    }

private:
    [[noreturn]] void fail(const std::string& reason) const { refuse(name_, reason); }
    // Refuses when the file ends before `end`.
    void need(std::uint64_t end, const char* what) const
    {
        if (size_ < end)
            fail(std::string("truncated ") + what + " (need " + std::to_string(end) + " bytes, file has "
                + std::to_string(size_) + ")");
    }

    void fileHeader()
    {
        if (size_ == 0)
            fail("empty file");
        if (size_ < 2 || b_[0] != 'B' || b_[1] != 'M')
            fail("not a BMP file (does not begin with \"BM\")");
        need(FileHeaderSize, "file header");
        l_.dataOffset = get32(b_ + 10);
    }

    void infoHeader()
    {
        need(FileHeaderSize + 4, "info header");
        headerSize_ = get32(b_ + FileHeaderSize);
        switch (headerSize_) {
        case 12: case 40: case 52: case 56: case 108: case 124:
            break;
        case Os2v2HeaderSize:
            fail("unsupported OS/2 2.x header (64 bytes)");
        default:
            fail("unsupported info header size " + std::to_string(headerSize_));
        }
        end_ = FileHeaderSize + headerSize_;
        need(end_, "info header");

        const std::uint8_t* h = b_ + FileHeaderSize;
        if (headerSize_ == CoreHeaderSize) {
            // OS/2 1.x: unsigned 16-bit sizes, always bottom-up, 3-byte palette entries.
            l_.width = get16(h + 4);
            l_.height = get16(h + 6);
            l_.bpp = get16(h + 10);
            l_.paletteEntrySize = 3;
            if (l_.bpp == 16 || l_.bpp == 32)
                fail("unsupported bit depth " + std::to_string(l_.bpp) + " in an OS/2 1.x header");
        } else {
            l_.width = std::int32_t(get32(h + 4));
            l_.height = std::int32_t(get32(h + 8));
            l_.bpp = get16(h + 14);
            l_.compression = get32(h + 16);
            colorsUsed_ = get32(h + 32);
        }
    }

    void format() const
    {
        const std::string bpp = std::to_string(l_.bpp);
        if (!supportedCompression(l_.compression))
            fail("unsupported compression " + compressionName(l_.compression));
        if (!supportedDepth(l_.bpp))
            fail("unsupported bit depth " + bpp);
        if (l_.compression == Rle8 && l_.bpp != 8)
            fail("RLE8 compression needs 8-bit pixels, not " + bpp);
        if (l_.compression == Rle4 && l_.bpp != 4)
            fail("RLE4 compression needs 4-bit pixels, not " + bpp);
        if (l_.fields() && l_.bpp != 16 && l_.bpp != 32)
            fail("bit-field masks need 16- or 32-bit pixels, not " + bpp);
    }

    void dimensions()
    {
        if (l_.width <= 0)
            fail("invalid width " + std::to_string(l_.width));
        if (l_.height == 0)
            fail("invalid height 0");
        if (l_.height < 0) {
            l_.topDown = true;
            l_.height = -l_.height;
        }
        if (l_.topDown && l_.rle())
            fail("an RLE-compressed picture cannot be top-down (negative height)");
        if (l_.pixels() > maxPixels_)
            fail("picture too large (" + l_.dimensions() + " pixels)");
    }

    void masks()
    {
        if (l_.bpp == 16) {
            l_.masks[0] = 0x7C00; // 5-5-5 unless bit fields say otherwise
            l_.masks[1] = 0x03E0;
            l_.masks[2] = 0x001F;
        } else if (l_.bpp == 32) {
            l_.masks[0] = 0xFF0000; // BGRX unless bit fields say otherwise
            l_.masks[1] = 0x00FF00;
            l_.masks[2] = 0x0000FF;
        }
        if (!l_.fields())
            return;
        // Headers from 52 bytes on hold the masks; a 40-byte header is
        // followed by them (with alpha for BI_ALPHABITFIELDS).
        if (headerSize_ == InfoHeaderSize) {
            end_ += l_.compression == AlphaBitfields ? 16 : 12;
            need(end_, "colour masks");
        }
        for (int i = 0; i < 3; ++i)
            l_.masks[i] = get32(b_ + FileHeaderSize + InfoHeaderSize + 4 * i);
        checkMasks(l_, name_);
    }

    void palette()
    {
        l_.paletteOffset = end_;
        if (l_.bpp > 8)
            return;
        const std::uint64_t maxEntries = std::uint64_t(1) << l_.bpp;
        if (headerSize_ == CoreHeaderSize) {
            // No count in the header: the palette fills the room before the pixels.
            const std::uint64_t room = l_.dataOffset > end_ ? l_.dataOffset - end_ : 0;
            l_.paletteEntries = std::min(maxEntries, room / l_.paletteEntrySize);
            if (l_.paletteEntries == 0)
                fail("missing palette");
        } else {
            if (colorsUsed_ > maxEntries)
                fail("palette of " + std::to_string(colorsUsed_) + " colours is too large for "
                    + std::to_string(l_.bpp) + "-bit pixels");
            l_.paletteEntries = colorsUsed_ == 0 ? maxEntries : colorsUsed_;
        }
        end_ += l_.paletteEntries * l_.paletteEntrySize;
        need(end_, "palette");
    }

    void pixelData() const
    {
        const std::string offset = "pixel data offset " + std::to_string(l_.dataOffset);
        if (l_.dataOffset > size_)
            fail(offset + " lies past the end of the file (" + std::to_string(size_) + " bytes)");
        if (l_.dataOffset < end_)
            fail(offset + " lies inside the headers (which end at " + std::to_string(end_) + ")");

        const std::uint64_t available = size_ - l_.dataOffset;
        if (l_.rle()) {
            if (l_.pixels() > std::max(RleFreePixels, available * RlePixelsPerByte))
                fail("picture too large for its RLE data (" + l_.dimensions() + " pixels from "
                    + std::to_string(available) + " bytes)");
            return;
        }
        const std::uint64_t bytes = rowStride(std::uint64_t(l_.width), l_.bpp) * std::uint64_t(l_.height);
        if (bytes > available)
            fail("truncated pixel data (need " + std::to_string(bytes) + " bytes, file has "
                + std::to_string(available) + ")");
    }

    const std::uint8_t* b_;
    std::uint64_t size_;
    const std::string& name_;
    std::uint64_t maxPixels_;
    Layout l_;
    std::uint32_t headerSize_ = 0;
    std::uint32_t colorsUsed_ = 0;
    std::uint64_t end_ = 0; // of the headers, masks and palette read so far
};

// One colour channel of a bit-field pixel, taken to 8 bits. Only the
// channel's maximum reads 255: white must mean white in every channel.
struct Channel {
    unsigned shift = 0;
    std::uint32_t mask = 0; // of the channel's value after the shift
    unsigned drop = 0; // low bits dropped from channels wider than 8 bits
    std::array<std::uint8_t, 256> level{}; // narrower channels: value to 8 bits

    std::uint8_t operator()(std::uint32_t pixel) const
    {
        const std::uint32_t v = (pixel >> shift) & mask;
        if (drop == 0)
            return level[v];
        // Top 8 bits; 255 with a low bit clear would turn near-white into white.
        const std::uint32_t top = v >> drop;
        return std::uint8_t(top == 255 && v != mask ? 254 : top);
    }
};

Channel makeChannel(std::uint32_t fieldMask)
{
    const unsigned low = unsigned(std::countr_zero(fieldMask));
    const unsigned bits = unsigned(std::popcount(fieldMask));
    Channel c;
    c.shift = low;
    c.mask = fieldMask >> low;
    if (bits > 8) {
        c.drop = bits - 8;
    } else {
        // Narrower channels are scaled so their maximum reads 255: 16-bit
        // white must stay exactly white for the cell count.
        const unsigned max = c.mask;
        for (unsigned v = 0; v <= max; ++v)
            c.level[v] = std::uint8_t((v * 255 + max / 2) / max);
    }
    return c;
}

struct Channels {
    Channel red, green, blue;

    explicit Channels(const std::uint32_t (&masks)[3])
        : red(makeChannel(masks[0])), green(makeChannel(masks[1])), blue(makeChannel(masks[2]))
    {
    }
    Color operator()(std::uint32_t pixel) const { return rgb(red(pixel), green(pixel), blue(pixel)); }
};

[[noreturn]] void readFailed(const std::string& path)
{
    refuse(path, std::string("cannot read the file (") + std::strerror(errno) + ")");
}

// Reads exactly `bytes` bytes; the file may have shrunk since its size was taken.
void readExactly(std::FILE* file, std::uint8_t* to, std::size_t bytes, const std::string& path)
{
    if (std::fread(to, 1, bytes, file) < bytes) {
        if (std::ferror(file))
            readFailed(path);
        refuse(path, "truncated file (it became shorter while being read)");
    }
}

// The pixel data, handed out a few bytes at a time, from memory or from a
// file read in chunks of ChunkBytes: only what the decoder asks for is read,
// and only the picture takes memory.
class ByteSource {
public:
    explicit ByteSource(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(p_ + bytes.size()) {}
    // The next `bytes` bytes of the file (or fewer if it ends first).
    ByteSource(std::FILE* file, std::uint64_t bytes, const std::string& name)
        : file_(file), fileLeft_(bytes), buffer_(std::size_t(std::min(bytes, ChunkBytes))), name_(&name)
    {
        p_ = end_ = buffer_.data();
    }

    // The next n bytes (n <= ChunkBytes), or null when fewer are left.
    const std::uint8_t* take(std::size_t n)
    {
        if (std::size_t(end_ - p_) < n && !refill(n))
            return nullptr;
        const std::uint8_t* at = p_;
        p_ += n;
        return at;
    }

private:
    // Moves the unread bytes to the front and tops up the buffer.
    bool refill(std::size_t n)
    {
        const std::size_t kept = std::size_t(end_ - p_);
        if (!file_ || fileLeft_ == 0)
            return false;
        std::memmove(buffer_.data(), p_, kept);
        const std::size_t bytes = std::size_t(std::min<std::uint64_t>(fileLeft_, buffer_.size() - kept));
        readExactly(file_, buffer_.data() + kept, bytes, *name_);
        fileLeft_ -= bytes;
        p_ = buffer_.data();
        end_ = p_ + kept + bytes;
        return kept + bytes >= n;
    }

    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::FILE* file_ = nullptr;
    std::uint64_t fileLeft_ = 0;
    std::vector<std::uint8_t> buffer_;
    const std::string* name_ = nullptr;
};

// Row decoders: `src` holds n stored pixels, `dst` takes them. Offsets are
// std::size_t: a 32-bit row of 2^29 pixels already spans 2 GiB.

void row1(const std::uint8_t* src, Color* dst, std::size_t n, const Palette& pal)
{
    for (std::size_t x = 0; x < n; ++x)
        dst[x] = pal[(src[x >> 3] >> (7 - (x & 7))) & 1];
}

void row4(const std::uint8_t* src, Color* dst, std::size_t n, const Palette& pal)
{
    for (std::size_t x = 0; x < n; ++x)
        dst[x] = pal[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
}

void row8(const std::uint8_t* src, Color* dst, std::size_t n, const Palette& pal)
{
    for (std::size_t x = 0; x < n; ++x)
        dst[x] = pal[src[x]];
}

void row16(const std::uint8_t* src, Color* dst, std::size_t n, const Color* table)
{
    for (std::size_t x = 0; x < n; ++x)
        dst[x] = table[get16(src + 2 * x)];
}

void row24(const std::uint8_t* src, Color* dst, std::size_t n)
{
    for (std::size_t x = 0; x < n; ++x, src += 3)
        dst[x] = Color(src[2]) | (Color(src[1]) << 8) | (Color(src[0]) << 16);
}

void row32Bgrx(const std::uint8_t* src, Color* dst, std::size_t n)
{
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t p = get32(src + 4 * x);
        dst[x] = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
    }
}

void row32Fields(const std::uint8_t* src, Color* dst, std::size_t n, const Channels& channels)
{
    for (std::size_t x = 0; x < n; ++x)
        dst[x] = channels(get32(src + 4 * x));
}

} // namespace

Layout readLayout(std::span<const std::uint8_t> head, std::uint64_t size, const std::string& name,
                  std::uint64_t maxPixels)
{
    return HeaderReader(head, size, name, maxPixels).read();
}

Palette readPalette(std::span<const std::uint8_t> head, const Layout& l)
{
    Palette palette;
    palette.fill(Black);
    const std::uint8_t* p = head.data() + l.paletteOffset;
    for (std::uint64_t i = 0; i < l.paletteEntries; ++i, p += l.paletteEntrySize)
        palette[i] = rgb(p[2], p[1], p[0]);
    return palette;
}

RowDecode rowDecoder(const Layout& l, const Palette& pal)
{
    using Src = const std::uint8_t*;
    switch (l.bpp) {
    case 1:
        return [pal](Src s, Color* d, std::size_t n) { row1(s, d, n, pal); };
    case 4:
        return [pal](Src s, Color* d, std::size_t n) { row4(s, d, n, pal); };
    case 8:
        return [pal](Src s, Color* d, std::size_t n) { row8(s, d, n, pal); };
    case 16: {
        const Channels channels(l.masks);
        auto table = std::make_shared<std::vector<Color>>(1 << 16);
        for (std::uint32_t p = 0; p < table->size(); ++p)
            (*table)[p] = channels(p);
        return [table](Src s, Color* d, std::size_t n) { row16(s, d, n, table->data()); };
    }
    case 24:
        return [](Src s, Color* d, std::size_t n) { row24(s, d, n); };
    case 32:
        if (l.masks[0] == 0xFF0000 && l.masks[1] == 0x00FF00 && l.masks[2] == 0x0000FF)
            return [](Src s, Color* d, std::size_t n) { row32Bgrx(s, d, n); };
        return [channels = Channels(l.masks)](Src s, Color* d, std::size_t n) { row32Fields(s, d, n, channels); };
    }
    throw BmpError("unsupported bit depth " + std::to_string(l.bpp));
}

namespace {

// Calls decode(src, dst, n) over every stored row, in pieces of at most
// ChunkBytes of whole bytes, so a row of any width needs no buffer of
// its own. The header check made sure the data is all there; a file that
// shrank since is refused by the source.
template <class Decode>
void forEachPiece(Picture& pic, const Layout& l, ByteSource& data, const std::string& name, Decode decode)
{
    const std::size_t w = std::size_t(l.width);
    const std::size_t h = std::size_t(l.height);
    const std::size_t piecePixels = std::size_t(ChunkBytes) * 8 / l.bpp; // whole bytes for 1 and 4 bits too
    const std::size_t rowBytes = (w * l.bpp + 7) / 8;
    const std::size_t padding = std::size_t(rowStride(w, l.bpp)) - rowBytes;
    const auto take = [&](std::size_t bytes) {
        const std::uint8_t* p = data.take(bytes);
        if (!p)
            refuse(name, "truncated pixel data");
        return p;
    };
    for (std::size_t r = 0; r < h; ++r) {
        Color* row = pic.row(int(l.topDown ? r : h - 1 - r));
        for (std::size_t x = 0; x < w; x += piecePixels) {
            const std::size_t n = std::min(piecePixels, w - x);
            decode(take((n * l.bpp + 7) / 8), row + x, n);
        }
        if (padding)
            take(padding);
    }
}

void decodeRows(Picture& pic, const Layout& l, ByteSource& data, const Palette& pal, const std::string& name)
{
    forEachPiece(pic, l, data, name, rowDecoder(l, pal));
}

// RLE8 / RLE4. Pixels skipped by a delta or never reached (early end of line
// or of bitmap) keep palette index 0, as in a zeroed index buffer. A run that
// crosses the right edge is clipped there: some encoders (ImageMagick) encode
// each row's padding bytes as pixels. Data for rows past the last one, or a
// delta out of the picture, is refused: the file is damaged. Reading stops at
// the end-of-bitmap marker: whatever follows is never read.
void decodeRle(Picture& pic, const Layout& l, ByteSource& data, const Palette& pal, const std::string& name)
{
    const bool nibbles = l.compression == Rle4;
    const std::int64_t w = l.width;
    const std::int64_t h = l.height;
    std::int64_t x = 0; // may pass w while a run's clipped tail is skipped
    std::int64_t y = 0; // stored row: 0 is the bottom one

    // Where a run of `count` pixels starts, and how many of them fit the row.
    struct Target {
        Color* dst;
        unsigned fit;
    };
    const auto place = [&](unsigned count) {
        if (y >= h)
            refuse(name, "RLE data runs past the last row");
        const Target t{pic.row(int(h - 1 - y)) + std::min(x, w),
            unsigned(std::clamp<std::int64_t>(w - x, 0, count))};
        x += count;
        return t;
    };
    const auto truncated = [&] { refuse(name, "truncated RLE data (no end-of-bitmap marker)"); };

    for (;;) {
        const std::uint8_t* p = data.take(2);
        if (!p) {
            if (y >= h)
                return; // every row was ended; the missing marker changes nothing
            truncated();
        }
        const unsigned count = p[0];
        const unsigned value = p[1];
        if (count > 0) {
            // Encoded run: `count` pixels of one index (RLE4: two alternating).
            const Target t = place(count);
            const Color first = pal[nibbles ? value >> 4 : value];
            const Color second = pal[nibbles ? value & 0xF : value];
            for (unsigned i = 0; i < t.fit; ++i)
                t.dst[i] = (i & 1) ? second : first;
        } else if (value == 0) { // end of line
            if (y >= h)
                refuse(name, "RLE data runs past the last row");
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // delta: move right and up
            const std::uint8_t* d = data.take(2);
            if (!d)
                truncated();
            const unsigned dx = d[0];
            const unsigned dy = d[1];
            if (x + dx > w || y + dy > h)
                refuse(name, "RLE delta moves past the picture");
            x += dx;
            y += dy;
        } else {
            // Absolute run of `value` indices, padded to a 16-bit boundary.
            const std::size_t bytes = nibbles ? (value + 1) / 2 : value;
            const std::uint8_t* run = data.take((bytes + 1) & ~std::size_t(1));
            if (!run)
                truncated();
            const Target t = place(value);
            for (unsigned i = 0; i < t.fit; ++i)
                t.dst[i] = pal[nibbles ? (run[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xF : run[i]];
        }
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace
} // namespace isletrix::bmp

namespace isletrix {

using namespace bmp;

Picture decodeBmp(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const Layout l = readLayout(bytes, bytes.size(), name);
    const Palette pal = readPalette(bytes, l);
    Picture pic(int(l.width), int(l.height), pal[0]);
    ByteSource data(bytes.subspan(std::size_t(l.dataOffset)));
    if (l.rle())
        decodeRle(pic, l, data, pal, name);
    else
        decodeRows(pic, l, data, pal, name);
    return pic;
}

Picture readBmpFile(const std::string& path)
{
    // Only regular files: opening a named pipe would wait for a writer, and
    // the library's own message for the others means little to a user.
    requireRegularFile(path);
    // Non-blocking, in case a pipe took the file's place since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        readFailed(path);
    File file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
        readFailed(path);
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
        readFailed(path);
    requireRegularMode(path, info.st_mode);
    // Back to blocking reads for a regular file on a slow filesystem.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    const std::uint64_t size = std::uint64_t(info.st_size);
    if (size > MaxFileBytes)
        refuse(path, "file too large (" + std::to_string(size) + " bytes)");

    std::array<std::uint8_t, HeadBytes> head;
    const std::size_t headSize = std::size_t(std::min<std::uint64_t>(size, HeadBytes));
    readExactly(file.get(), head.data(), headSize, path);
    const std::span<const std::uint8_t> headBytes(head.data(), headSize);
    const Layout l = readLayout(headBytes, size, path);
    const Palette pal = readPalette(headBytes, l);

    Picture pic(int(l.width), int(l.height), pal[0]);
    if (::fseeko(file.get(), off_t(l.dataOffset), SEEK_SET) != 0)
        readFailed(path);
    if (l.rle()) {
        // Read as the decoder goes: data past the end-of-bitmap marker is never read.
        ByteSource data(file.get(), size - l.dataOffset, path);
        decodeRle(pic, l, data, pal, path);
    } else {
        // Only the rows: whatever follows them is never read.
        ByteSource data(file.get(), rowStride(std::uint64_t(l.width), l.bpp) * std::uint64_t(l.height), path);
        decodeRows(pic, l, data, pal, path);
    }
    return pic;
}

} // namespace isletrix
