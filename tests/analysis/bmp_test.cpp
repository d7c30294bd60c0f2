/*
 * Tests decoding, encoding and file access for BMP pictures against bytes assembled here by hand.
 * A case describes its file in a Bmp, build lays that out as bytes, and tables of variants,
 * refusals and hostile headers feed the parameterised tests. The variants and refusals are used a
 * second time by the file tests, which demand that reading from disk gives the same pixels or the
 * same message as decoding from memory. The remaining file tests cover replacing, permissions,
 * special files, and sizes beyond 2 and 4 GiB.
 */
#include "analysis/files/bmp.h"
#include "save_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace isletrix;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<Color>>;

constexpr Color W = White;
constexpr Color K = Black;
constexpr Color R = rgb(255, 0, 0);
constexpr Color G = rgb(0, 255, 0);
constexpr Color B = rgb(0, 0, 255);
// Blue sits in bits 16 to 23 of a Color and red in the low byte, so this is blue 254 with red and
// green at 255. Literals such as 0x84FFFF further down read the same way.
constexpr Color N = 0xFEFFFF; // near-white: must never read as white
constexpr Color Grey = rgb(128, 128, 128);

// The picture most variants describe, top row first.
const Rows threeByTwo = {{W, K, R}, {G, B, N}};

// Little-endian field writing, kept apart from the code under test.
void le(Bytes& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// Overwrites four bytes that must already exist; nothing here checks the range.
void patch32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t field32(const Bytes& bytes, std::size_t at)
{
    // The top byte is widened before its shift because a byte promotes to int, where a value from
    // 128 up would reach the sign bit. The lower three fit in an int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t(bytes[at + 3]) << 24);
}

// A BMP file described field by field.
struct Bmp {
    // The defaults describe an uncompressed 3 x 2 picture of 24 bits, so a case names just the
    // fields in which it differs. Designated initialisers must follow the declaration order, so
    // moving a member breaks the tables.
    std::uint32_t headerSize = 40;
    std::int32_t width = 3;
    // Positive heights mean the bottom row is stored first, negative ones the top row first.
    std::int32_t height = 2;
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    // Written as given and not derived from the palette's length, so the two can disagree. With
    // 8-bit pixels 0 stands for 256 entries.
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks{}; // inside headers from 52 bytes on, else after the header
    std::vector<Color> palette{};
    Bytes pixels{};
    std::size_t gap = 0; // unused bytes before the pixel data
    std::optional<std::uint32_t> dataOffset{}; // default: where the pixels really start
};

// Lays out the 14-byte file header, info header, masks, palette, gap and pixels in that order.
// Nothing is validated, which lets the refusal cases describe contradictory files. The default
// header gives an offset of 14 + 40 = 54, and with 24 bytes of pixels a file of 78.
Bytes build(const Bmp& f)
{
    Bytes info;
    // The 12-byte header stores width and height in 16 bits and has no compression or colour
    // count, so those members of the Bmp are ignored here.
    if (f.headerSize == 12) {
        le(info, 12, 4);
        le(info, std::uint32_t(f.width), 2);
        le(info, std::uint32_t(f.height), 2);
        le(info, 1, 2);
        le(info, f.bpp, 2);
    } else {
        le(info, f.headerSize, 4);
        le(info, std::uint32_t(f.width), 4);
        // The cast keeps the two's complement bits: a height of -2 is stored as FE FF FF FF.
        le(info, std::uint32_t(f.height), 4);
        le(info, 1, 2);
        le(info, f.bpp, 2);
        le(info, f.compression, 4);
        le(info, f.pixels.size(), 4);
        le(info, 2835, 4);
        le(info, 2835, 4);
        le(info, f.colorsUsed, 4);
        le(info, 0, 4);
        for (std::uint32_t m : f.masks)
            le(info, m, 4);
        // Pads a longer header with zeros, for instance from 56 bytes after four masks to 108.
        // With a 40-byte header the masks follow it, and resizing to 40 would cut them off again.
        // A size below 40 shortens the fields.
        if (f.headerSize != 40 || f.masks.empty())
            info.resize(f.headerSize, 0);
    }
    for (Color c : f.palette) {
        info.push_back(blueOf(c));
        info.push_back(greenOf(c));
        info.push_back(redOf(c));
        // Palette entries take three bytes after the 12-byte header and four after the others.
        if (f.headerSize != 12)
            info.push_back(0);
    }
    // The filler is not zero, so a decoder that ignored the stored offset would take 5A bytes for
    // pixels instead of plausible black.
    info.resize(info.size() + f.gap, 0x5A);

    Bytes file = {'B', 'M'};
    const std::size_t offset = 14 + info.size();
    le(file, offset + f.pixels.size(), 4);
    le(file, 0, 4);
    // An explicit offset changes this field alone; the pixels stay where they are, so a case can
    // point past the end or into the headers.
    le(file, f.dataOffset.value_or(std::uint32_t(offset)), 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), f.pixels.begin(), f.pixels.end());
    return file;
}

// Stored rows in the given order, each padded to 4 bytes.
Bytes rows(std::initializer_list<Bytes> stored)
{
    Bytes out;
    for (const Bytes& r : stored) {
        out.insert(out.end(), r.begin(), r.end());
        // Rounds the whole output up, which pads just the newest row because the earlier ones
        // already end on a multiple of 4. Two rows of 9 bytes end at 12 and then at 24.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

// Returns the row without padding, so it has to go through rows before it is used as pixel data.
Bytes bgr(std::initializer_list<Color> row)
{
    Bytes out;
    for (Color c : row) {
        out.push_back(blueOf(c));
        out.push_back(greenOf(c));
        out.push_back(redOf(c));
    }
    return out;
}

Bytes words(int size, std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t v : values)
        le(out, v, size);
    return out;
}

// A colour packed into bit fields of 8 or more bits (top bits repeated below).
std::uint32_t pack(Color c, std::array<std::uint32_t, 3> masks)
{
    // The channel order must match that of the masks: red, green, blue.
    const std::uint8_t channel[3] = {redOf(c), greenOf(c), blueOf(c)};
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const int shift = std::countr_zero(masks[i]);
        const int bits = std::popcount(masks[i]);
        // Widens by repeating the top bits below, so 255 fills the field: for 10 bits, 255 << 2 |
        // 255 >> 6 is 1023, and 254 gives 1016 | 3 = 1019. Fields below 8 or above 16 bits would
        // make a shift count negative.
        const std::uint32_t v = (std::uint32_t(channel[i]) << (bits - 8)) | (channel[i] >> (16 - bits));
        out |= v << shift;
    }
    return out;
}

// The extra bits are set in each pixel outside the colour fields, to show that they do not leak
// into the colours. They must not overlap the masks.
Bytes packed(std::array<std::uint32_t, 3> masks, std::uint32_t extra, std::initializer_list<Color> row)
{
    Bytes out;
    for (Color c : row)
        le(out, pack(c, masks) | extra, 4);
    return out;
}

Rows rowsOf(const Picture& p)
{
    Rows out(std::size_t(p.height()));
    for (int y = 0; y < p.height(); ++y)
        out[std::size_t(y)].assign(p.row(y), p.row(y) + p.width());
    return out;
}

// Turns pixels into text so that a failed comparison prints readable rows instead of nested
// vectors. Since red is the low byte, pure red shows as 0000FF.
std::string hexRows(const Rows& rows)
{
    std::string out;
    for (const auto& r : rows) {
        for (Color c : r) {
            // Even an eight-digit value needs just 10 bytes with its space and terminator.
            char text[12];
            std::snprintf(text, sizeof text, " %06X", unsigned(c));
            out += text;
        }
        out += '\n';
    }
    return out;
}

// Palette used by the indexed variants: index i draws the ith colour.
const std::vector<Color> sixColours = {K, W, R, G, B, N};
// The same without black: the black pixel uses an index past the palette.
const std::vector<Color> noBlack = {Grey, W, R, G, B, N};

// A case that leaves out the expected rows is another encoding of threeByTwo.
struct Variant {
    const char* name;
    Bmp file;
    Rows expected = threeByTwo;
};

std::vector<Variant> variants()
{
    // Red lies in bits 8 to 15, green in 24 to 31 and blue in 16 to 23, so a decoder that assumed
    // the usual byte order would swap channels.
    const std::array<std::uint32_t, 3> v5Order = {0x0000FF00, 0xFF000000, 0x00FF0000};
    const std::array<std::uint32_t, 3> tenBits = {0x3FF00000, 0x000FFC00, 0x000003FF};
    const std::array<std::uint32_t, 3> rgba = {0x000000FF, 0x0000FF00, 0x00FF0000};
    std::vector<Color> fullPalette = sixColours;
    // Palette8Full leaves colorsUsed at 0, so the table must really hold 256 entries; Grey fills
    // those that no pixel uses.
    fullPalette.resize(256, Grey);

    // Pixel data lists the bottom row first unless the height is negative.
    // Rle8AbsoluteDeltaAndRuns shows the run-length codes: 0, 3 copies the three indices 3, 4, 5
    // and skips a padding byte, giving G B N at the bottom; 0, 0 ends the row; 1, 1 draws one W;
    // 0, 2, 1, 0 moves one pixel right, leaving index 0, which is black; 1, 2 draws R; 0, 1 ends
    // the picture.
    return {
        {"Rgb24BottomUp", {.pixels = rows({bgr({G, B, N}), bgr({W, K, R})})}},
        {"Rgb24TopDown", {.height = -2, .pixels = rows({bgr({W, K, R}), bgr({G, B, N})})}},
        {"Rgb24V5HeaderAndGapBeforePixels",
            {.headerSize = 124, .pixels = rows({bgr({G, B, N}), bgr({W, K, R})}), .gap = 10}},
        {"Os2Rgb24", {.headerSize = 12, .pixels = rows({bgr({G, B, N}), bgr({W, K, R})})}},
        {"Bgrx32IgnoresTopByte",
            {.bpp = 32,
                .pixels = rows({words(4, {0xAA00FF00, 0xBB0000FF, 0xCCFFFFFE}),
                    words(4, {0xDDFFFFFF, 0xEE000000, 0xFFFF0000})})}},
        {"Fields32UnusualOrderV5",
            {.headerSize = 124, .bpp = 32, .compression = 3, .masks = {v5Order[0], v5Order[1], v5Order[2], 0xFF},
                .pixels = rows({packed(v5Order, 0x7F, {G, B, N}), packed(v5Order, 0x7F, {W, K, R})})}},
        {"Fields32TenBitChannelsV4",
            {.headerSize = 108, .bpp = 32, .compression = 3,
                .masks = {tenBits[0], tenBits[1], tenBits[2], 0xC0000000},
                .pixels = rows({packed(tenBits, 0, {G, B, N}), packed(tenBits, 0, {W, K, R})})}},
        // Wider channels: only a channel's maximum reads 255, so near-white
        // (one channel a step below its maximum) never turns white.
        {"Fields32TenBitNearWhiteStaysOffWhite",
            {.headerSize = 108, .bpp = 32, .compression = 3,
                .masks = {tenBits[0], tenBits[1], tenBits[2], 0xC0000000},
                .pixels = rows({words(4, {1020u << 20 | 1023u << 10 | 1023u, 1023u << 20 | 1022u << 10 | 1023u,
                                    1023u << 20 | 1023u << 10 | 1019u}),
                    words(4, {0x3FFFFFFF, 0xFFFFFFFF, 1023u << 20 | 4u << 10 | 3u})})},
            {{W, W, rgb(255, 1, 0)}, {rgb(254, 255, 255), rgb(255, 254, 255), rgb(255, 255, 254)}}},
        {"Fields16FourteenBitRedNearWhiteStaysOffWhite",
            {.bpp = 16, .compression = 3, .masks = {0xFFFC, 0x0002, 0x0001},
                .pixels = rows({words(2, {0xFFF7, 0xFFFD, 0x0003}), words(2, {0xFFFF, 0x0000, 0xFC00})})},
            {{W, K, rgb(252, 0, 0)}, {rgb(254, 255, 255), rgb(255, 0, 255), rgb(0, 255, 255)}}},
        {"AlphaFields32After40ByteHeader",
            {.bpp = 32, .compression = 6, .masks = {rgba[0], rgba[1], rgba[2], 0xFF000000},
                .pixels = rows({packed(rgba, 0x80000000, {G, B, N}), packed(rgba, 0x80000000, {W, K, R})})}},
        // 16-bit: white must read exactly white; the sixth pixel checks the
        // rounding of the widening (5 bits 16 -> 132, 6 bits 32 -> 130).
        {"Rgb555",
            {.bpp = 16, .pixels = rows({words(2, {0x03E0, 0x001F, 0x7FF0}), words(2, {0xFFFF, 0x8000, 0x7C00})})},
            {{W, K, R}, {G, B, 0x84FFFF}}},
        {"Fields565After40ByteHeader",
            {.bpp = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
                .pixels = rows({words(2, {0x07E0, 0x001F, 0xFC1F}), words(2, {0xFFFF, 0x0000, 0xF800})})},
            {{W, K, R}, {G, B, 0xFF82FF}}},
        {"Fields565In52ByteHeader",
            {.headerSize = 52, .bpp = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
                .pixels = rows({words(2, {0x07E0, 0x001F, 0xFC1F}), words(2, {0xFFFF, 0x0000, 0xF800})})},
            {{W, K, R}, {G, B, 0xFF82FF}}},
        {"Fields444In56ByteHeader",
            {.headerSize = 56, .bpp = 16, .compression = 3, .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                .pixels = rows({words(2, {0xF0F0, 0xF00F, 0xFFFE}), words(2, {0x0FFF, 0xF000, 0x0F00})})},
            {{W, K, R}, {G, B, 0xEEFFFF}}},
        {"Palette8Full", {.bpp = 8, .palette = fullPalette, .pixels = rows({{3, 4, 5}, {1, 0, 2}})}},
        {"Palette8ShortWithIndexPastIt",
            {.bpp = 8, .colorsUsed = 6, .palette = noBlack, .pixels = rows({{3, 4, 5}, {1, 200, 2}})}},
        {"Palette4ShortWithIndexPastIt",
            {.bpp = 4, .colorsUsed = 6, .palette = noBlack, .pixels = rows({{0x34, 0x50}, {0x19, 0x20}})}},
        {"Palette1AcrossByteBoundary",
            {.width = 10, .bpp = 1, .colorsUsed = 1, .palette = {W},
                .pixels = rows({{0b0110'0011, 0b0111'1111}, {0b1010'1100, 0b1100'0000}})},
            {{K, W, K, W, K, K, W, W, K, K}, {W, K, K, W, W, W, K, K, W, K}}},
        {"Os2Palette8ThreeByteEntries",
            {.headerSize = 12, .bpp = 8, .palette = sixColours, .pixels = rows({{3, 4, 5}, {1, 0, 2}})}},
        {"Rle8AbsoluteDeltaAndRuns",
            {.bpp = 8, .compression = 1, .colorsUsed = 6, .palette = sixColours,
                .pixels = {0, 3, 3, 4, 5, 0, /* eol */ 0, 0, 1, 1, /* delta */ 0, 2, 1, 0, 1, 2, /* eob */ 0, 1}}},
        {"Rle4AbsoluteDeltaAndRuns",
            {.bpp = 4, .compression = 2, .colorsUsed = 6, .palette = sixColours,
                .pixels = {0, 3, 0x34, 0x50, 0, 0, 1, 0x10, 0, 2, 1, 0, 1, 0x20, 0, 1}}},
        {"Rle4AlternatingRunAndPaddedAbsolute",
            {.width = 5, .bpp = 4, .compression = 2, .colorsUsed = 6, .palette = sixColours,
                .pixels = {5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}},
            {{W, R, G, B, N}, {W, R, W, R, W}}},
        {"Rle8LongRunAndPaddedAbsolute",
            {.width = 5, .bpp = 8, .compression = 1, .colorsUsed = 6, .palette = sixColours,
                .pixels = {5, 2, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1}},
            {{W, R, G, B, N}, {R, R, R, R, R}}},
        // Row padding encoded as pixels, as ImageMagick writes it: clipped.
        {"Rle8RunsAcrossTheRightEdgeAreClipped",
            {.bpp = 8, .compression = 1, .colorsUsed = 6, .palette = sixColours,
                .pixels = {0, 5, 3, 4, 5, 0, 0, 0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 2, 0, 1}}},
        {"Rle4RunsAcrossTheRightEdgeAreClipped",
            {.bpp = 4, .compression = 2, .colorsUsed = 6, .palette = sixColours,
                .pixels = {0, 5, 0x34, 0x51, 0x10, 0, 0, 0, 1, 0x10, 0, 2, 1, 0, 3, 0x21, 0, 1}}},
        {"Rle8DeltaMovesRightAndUp",
            {.height = 3, .bpp = 8, .compression = 1, .colorsUsed = 6, .palette = sixColours,
                .pixels = {1, 2, 0, 2, 1, 2, 1, 4, 0, 1}},
            {{K, K, B}, {K, K, K}, {R, K, K}}},
        {"Rle8UnwrittenPixelsAreIndexZero",
            {.bpp = 8, .compression = 1, .colorsUsed = 2, .palette = {Grey, W}, .pixels = {2, 1, 0, 1}},
            {{Grey, Grey, Grey}, {W, W, Grey}}},
    };
}

// Test listings name the case, not its bytes.
void PrintTo(const Variant& c, std::ostream* out) { *out << c.name; }

class BmpVariants : public testing::TestWithParam<Variant> {};

TEST_P(BmpVariants, DecodeToTheExpectedPicture)
{
    const Variant& v = GetParam();
    const Picture p = decodeBmp(build(v.file), "pic.bmp");
    // Compares rows as text, which covers the dimensions too: a missing row or pixel changes the
    // string.
    EXPECT_EQ(hexRows(rowsOf(p)), hexRows(v.expected));
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpVariants, testing::ValuesIn(variants()),
    [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// Refusals: each a file built from a good one with one thing wrong.

Bmp good24() { return {.pixels = rows({bgr({G, B, N}), bgr({W, K, R})})}; }

// Six palette entries of 4 bytes put the end of the headers at 14 + 40 + 24 = 78, the number
// OffsetInsidePalette expects.
Bmp good8() { return {.bpp = 8, .colorsUsed = 6, .palette = sixColours, .pixels = rows({{3, 4, 5}, {1, 0, 2}})}; }

// The data is the raw code stream for a picture 3 pixels wide, used without row padding. Index 2
// draws red, as in sixColours.
Bmp rle8(Bytes data, std::int32_t height = 2)
{
    return {.height = height, .bpp = 8, .compression = 1, .colorsUsed = 6, .palette = sixColours, .pixels = data};
}

// Edits its own copy of the description before building, so cases do not affect one another. The
// pixels are not adjusted to a changed size: a width of 20000 still comes with 24 bytes of data.
template <class Change>
Bytes with(Bmp f, Change change)
{
    change(f);
    return build(f);
}

// n must not exceed the size of b, or the range would run past its end.
Bytes firstBytes(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

// Reaches fields that build works out itself: the file size at 2, the pixel offset at 10, the
// header size at 14 and the image size at 34. The bytes are taken by value, so the good file can
// be used again.
Bytes patched(Bytes b, std::size_t at, std::uint32_t v)
{
    patch32(b, at, v);
    return b;
}

// The reason is a part of the expected message, not the whole of it; the file name in front is
// checked separately.
struct Refusal {
    const char* name;
    Bytes bytes;
    std::string reason;
};

std::vector<Refusal> refusals()
{
    const Bytes good = build(good24());
    // Three masks after the 40-byte header occupy bytes 54 to 65, so cutting this file at 60 bytes
    // lands inside them.
    const Bmp fields565 = {.bpp = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
        .pixels = rows({words(2, {0, 0, 0}), words(2, {0, 0, 0})})};
    const auto masks = [&](std::vector<std::uint32_t> m) { return with(fields565, [&](Bmp& f) { f.masks = m; }); };
    // Changes nothing but the compression code of a good 24-bit file, so the refusal can come from
    // that code alone.
    const auto compression = [&](std::uint32_t c) { return with(good24(), [&](Bmp& f) { f.compression = c; }); };

    // The numbers in the messages follow from the layout. A 20000 x 20000 picture needs 60000 x
    // 20000 = 1200000000 bytes, and is under the pixel cap, so it fails on the data. 32768 x 32768
    // still passes the cap, one more row does not. Offset 0xFFFFFFE8 is 2^32 - 24, so adding the
    // 24 bytes of pixels would wrap to 0 in 32 bits. 2^30 pixels of 4 bytes make a row of exactly
    // 2^32 bytes.
    return {
        {"EmptyFile", {}, "empty file"},
        {"NoBmSignature", patched(good, 0, 0x4D42 << 8), "not a BMP file (does not begin with \"BM\")"},
        {"PngBytes", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "does not begin with \"BM\""},
        {"TruncatedFileHeader", firstBytes(good, 10), "truncated file header"},
        {"TruncatedInfoHeader", firstBytes(good, 30), "truncated info header"},
        {"TruncatedMasks", firstBytes(build(fields565), 60), "truncated colour masks"},
        {"TruncatedPalette", firstBytes(build(good8()), 60), "truncated palette"},
        {"TruncatedPixelData", firstBytes(good, good.size() - 1), "truncated pixel data (need 24 bytes, file has 23)"},
        {"ZeroWidth", with(good24(), [](Bmp& f) { f.width = 0; }), "invalid width 0"},
        {"NegativeWidth", with(good24(), [](Bmp& f) { f.width = -3; }), "invalid width -3"},
        {"ZeroHeight", with(good24(), [](Bmp& f) { f.height = 0; }), "invalid height 0"},
        {"AboveThePixelCap", with(good24(), [](Bmp& f) { f.width = 100000, f.height = -100000; }),
            "picture too large (100000 x 100000 pixels)"},
        {"LargeDimensionsTinyFile", with(good24(), [](Bmp& f) { f.width = 20000, f.height = 20000; }),
            "truncated pixel data (need 1200000000 bytes, file has 24)"},
        {"LargeRleDimensionsTinyData", with(rle8({0, 1}), [](Bmp& f) { f.width = 8000, f.height = 6000; }),
            "picture too large for its RLE data (8000 x 6000 pixels from 2 bytes)"},
        {"BitDepth2", with(good8(), [](Bmp& f) { f.bpp = 2, f.colorsUsed = 4; }), "unsupported bit depth 2"},
        {"BitDepth0", with(good24(), [](Bmp& f) { f.bpp = 0; }), "unsupported bit depth 0"},
        {"Os2BitDepth16", with(good24(), [](Bmp& f) { f.headerSize = 12, f.bpp = 16; }), "unsupported bit depth 16"},
        {"Jpeg", compression(4), "unsupported compression JPEG"},
        {"Png", compression(5), "unsupported compression PNG"},
        {"Cmyk", compression(11), "unsupported compression CMYK"},
        {"CmykRle8", compression(12), "unsupported compression CMYK RLE8"},
        {"UnknownCompression", compression(9), "unsupported compression 9"},
        {"Os2v2Header", with(good24(), [](Bmp& f) { f.headerSize = 64; }), "unsupported OS/2 2.x header"},
        {"UnknownHeaderSize", with(good24(), [](Bmp& f) { f.headerSize = 20; }), "unsupported info header size 20"},
        {"RleTopDown", build(rle8({0, 1}, -2)), "cannot be top-down"},
        {"Rle8WithFourBitPixels", with(rle8({0, 1}), [](Bmp& f) { f.bpp = 4; }), "RLE8 compression needs 8-bit"},
        {"BitfieldsWith24Bits", compression(3), "bit-field masks need 16- or 32-bit pixels, not 24"},
        {"EmptyMask", masks({0xF800, 0, 0x001F}), "green mask is empty"},
        {"GappedMask", masks({0xF800, 0x06E0, 0x001F}), "green mask 0x6E0 is not contiguous"},
        {"OverlappingMasks", masks({0xF800, 0x0FE0, 0x001F}), "colour masks overlap"},
        {"MaskWiderThanPixel", masks({0xF8000, 0x07E0, 0x001F}), "red mask 0xF8000 exceeds 16-bit pixels"},
        {"PaletteTooLarge", with(good8(), [](Bmp& f) { f.bpp = 4, f.colorsUsed = 17; }), "palette of 17 colours"},
        {"Os2NoRoomForPalette", with(good8(), [](Bmp& f) { f.headerSize = 12, f.palette = {}; }), "missing palette"},
        {"OffsetPastEnd", with(good24(), [](Bmp& f) { f.dataOffset = 1000; }),
            "pixel data offset 1000 lies past the end of the file (78 bytes)"},
        {"OffsetInsidePalette", with(good8(), [](Bmp& f) { f.dataOffset = 60; }),
            "pixel data offset 60 lies inside the headers (which end at 78)"},
        {"RleDeltaPastPicture", build(rle8({0, 2, 0, 3, 0, 1})), "RLE delta moves past the picture"},
        {"RlePastLastRow", build(rle8({0, 0, 0, 0, 1, 1, 0, 1})), "RLE data runs past the last row"},
        {"RleWithoutEnd", build(rle8({3, 1, 0, 0})), "truncated RLE data"},
        {"RleAbsoluteCutShort", build(rle8({0, 3, 1, 1})), "truncated RLE data"},

        // Hostile headers: sizes at and past the cap, products that wrap in
        // 32 bits, offsets near 2^32, RLE promising more than its data holds.
        {"AtThePixelCapTinyFile", with(good24(), [](Bmp& f) { f.width = 32768, f.height = -32768; }),
            "truncated pixel data (need 3221225472 bytes, file has 24)"},
        {"OnePixelRowPastThePixelCap", with(good24(), [](Bmp& f) { f.width = 32768, f.height = 32769; }),
            "picture too large (32768 x 32769 pixels)"},
        {"PixelCountWrapsTo0In32Bits", with(good24(), [](Bmp& f) { f.width = 65536, f.height = 65536; }),
            "picture too large (65536 x 65536 pixels)"},
        {"LargestWidthAndMostNegativeHeight",
            with(good24(), [](Bmp& f) { f.width = 0x7FFFFFFF, f.height = std::numeric_limits<std::int32_t>::min(); }),
            "picture too large (2147483647 x 2147483648 pixels)"},
        {"RowBytesWrapTo0In32Bits", with(good24(), [](Bmp& f) { f.width = 1 << 30, f.height = 1, f.bpp = 32; }),
            "truncated pixel data (need 4294967296 bytes, file has 24)"},
        {"StrideTimesHeightWrapsIn32Bits", with(good24(), [](Bmp& f) { f.width = 1 << 26, f.height = 16, f.bpp = 32; }),
            "truncated pixel data (need 4294967296 bytes, file has 24)"},
        {"OffsetJustBelow4GiB", patched(good, 10, 0xFFFFFFFF),
            "pixel data offset 4294967295 lies past the end of the file (78 bytes)"},
        {"OffsetThatWrapsBackIntoTheHeaders", patched(good, 10, 0xFFFFFFE8),
            "pixel data offset 4294967272 lies past the end"},
        {"HugeHeaderSize", patched(good, 14, 0xFFFFFFFF), "unsupported info header size 4294967295"},
        {"HugeColoursUsed", with(good8(), [](Bmp& f) { f.colorsUsed = 0xFFFFFFFF; }),
            "palette of 4294967295 colours is too large for 8-bit pixels"},
        {"ThinTallRlePastWhatItsDataCanHold",
            with(rle8(Bytes(16384, 0)), [](Bmp& f) { f.width = 1, f.height = (1 << 24) + 1; }),
            "picture too large for its RLE data (1 x 16777217 pixels from 16384 bytes)"},
        {"RleEndOfLinesPastTheLastRow", with(rle8(Bytes(16384, 0)), [](Bmp& f) { f.width = 1 << 20, f.height = 2; }),
            "RLE data runs past the last row"},
    };
}

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class BmpRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(BmpRefusals, ThrowNamingTheFileAndTheReason)
{
    const Refusal& r = GetParam();
    try {
        decodeBmp(r.bytes, "pic.bmp");
        // Reached when decoding returns normally. An exception of another type is not caught here
        // and GoogleTest reports it as a failure.
        FAIL() << "accepted";
    } catch (const BmpError& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match at the start alone, so this demands that
        // the message begins with the file name.
        EXPECT_EQ(message.rfind("pic.bmp: ", 0), 0u) << message;
        EXPECT_NE(message.find(r.reason), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpRefusals, testing::ValuesIn(refusals()),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Hostile headers that still describe a picture: decoded, and to what.

struct Hostile {
    const char* name;
    Bytes bytes;
    int width, height;
    std::vector<std::array<int, 2>> at; // pixels checked: x, y
    // One colour for each entry of `at`, matched by index; a shorter list would be read past its
    // end.
    std::vector<Color> expected;
};

// An RLE8 stream of `bytes` bytes: `start`, then zeros.
Bytes rleData(Bytes start, std::size_t bytes)
{
    // Zeros after an end-of-bitmap code are never interpreted; they just make the data long enough
    // for the declared size. A start longer than `bytes` would be cut.
    start.resize(bytes, 0);
    return start;
}

std::vector<Hostile> hostiles()
{
    const Bytes good = build(good24());
    // 2^24 pixels are accepted for 16384 bytes of RLE data; one pixel more is the refusal case
    // ThinTallRlePastWhatItsDataCanHold. Changing either number means changing both tables.
    const int tall = 1 << 24;
    // ThinWideRle traced: 255, 3 draws green at x 0 to 254, the delta skips 255 to 509, 255, 4
    // draws blue at 510 to 764, and the rest stays index 0, black. The checked points are the two
    // ends of each stretch.
    return {
        // Sizes in the headers are not to be trusted: only the layout counts.
        {"LyingFileAndImageSizes", patched(patched(good, 2, 0xFFFFFFFF), 34, 0xFFFFFFF0), 3, 2,
            {{0, 0}, {2, 0}, {2, 1}}, {W, R, N}},
        // 16 KiB of RLE declaring a one-pixel-wide column of 2^24 pixels:
        // one run at the bottom, then end of bitmap; the rest stays index 0.
        {"ThinTallRle", with(rle8(rleData({1, 2, 0, 1}, 16384)), [&](Bmp& f) { f.width = 1, f.height = tall; }),
            1, tall, {{0, tall - 1}, {0, tall - 2}, {0, 0}}, {R, K, K}},
        // The same as one row: runs clipped at the right edge of a wide picture.
        {"ThinWideRle", with(rle8(rleData({255, 3, 0, 2, 255, 0, 255, 4, 0, 1}, 16384)),
                            [&](Bmp& f) { f.width = tall, f.height = 1; }),
            tall, 1, {{0, 0}, {254, 0}, {255, 0}, {509, 0}, {510, 0}, {764, 0}, {765, 0}, {tall - 1, 0}},
            {G, G, K, K, B, B, K, K}},
        // End of lines for every row, then data past the last row is never looked at.
        {"RleEndsEveryRowThenStops", build(rle8({1, 1, 0, 0, 1, 3, 0, 0, 0, 1, 0x5A, 0x5A})), 3, 2,
            {{0, 1}, {0, 0}, {1, 0}}, {W, G, K}},
    };
}

void PrintTo(const Hostile& c, std::ostream* out) { *out << c.name; }

class BmpHostile : public testing::TestWithParam<Hostile> {};

TEST_P(BmpHostile, DecodeToWhatTheLayoutSays)
{
    const Hostile& c = GetParam();
    const Picture p = decodeBmp(c.bytes, "pic.bmp");
    // The dimensions are asserted first because the pixel coordinates below are valid only for the
    // expected size.
    ASSERT_EQ(p.width(), c.width);
    ASSERT_EQ(p.height(), c.height);
    for (std::size_t i = 0; i < c.at.size(); ++i)
        EXPECT_EQ(p.pixel(c.at[i][0], c.at[i][1]), c.expected[i]) << "at " << c.at[i][0] << ", " << c.at[i][1];
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpHostile, testing::ValuesIn(hostiles()),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// A 1-bit row wider than the pieces rows are decoded in: every pixel against
// a plain bit lookup.
TEST(BmpDecode, OneBitRowWiderThanADecodePiece)
{
    // The extra 13 pixels are one full byte and 5 bits, so the row also ends in the middle of a
    // byte.
    const int width = (1 << 23) + 13;
    Bytes row(std::size_t(width + 7) / 8);
    // Since 37 is odd, the bytes run through all 256 values before repeating, so neighbouring
    // bytes differ and an offset slipped by a byte or so shows up.
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = std::uint8_t(i * 37 + 11);
    const Picture p = decodeBmp(build({.width = width, .height = 1, .bpp = 1, .colorsUsed = 2, .palette = {K, W},
                                    .pixels = rows({row})}),
        "wide.bmp");
    ASSERT_EQ(p.width(), width);
    // Counts mismatches and checks once, since an expectation for each of over eight million
    // pixels would be slow and could flood the output.
    int wrong = 0;
    // The leftmost pixel is the highest bit of its byte, hence 7 - x % 8.
    for (int x = 0; x < width; ++x)
        wrong += p.row(0)[x] != ((row[std::size_t(x) / 8] >> (7 - x % 8)) & 1 ? W : K);
    EXPECT_EQ(wrong, 0);
}

// Writing.

Picture pictureOf(const Rows& rows)
{
    // Needs at least one row, and each row at least as long as the first, whose length sets the
    // width.
    Picture p(int(rows[0].size()), int(rows.size()), Black);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.setPixel(x, y, rows[std::size_t(y)][std::size_t(x)]);
    return p;
}

TEST(BmpEncode, Writes24BitBottomUpWithPaddedRows)
{
    const Bytes b = encodeBmp(pictureOf({{W, K, R, G, B}, {N, 1, 2, 3, 0xABCDEF}}));
    // A row of 5 pixels takes 15 bytes and is padded to 16, so the file has 54 + 32 = 86 bytes.
    ASSERT_EQ(b.size(), 54u + 2 * 16);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(field32(b, 2), b.size()); // bfSize
    EXPECT_EQ(field32(b, 10), 54u); // bfOffBits
    EXPECT_EQ(field32(b, 14), 40u); // biSize
    EXPECT_EQ(field32(b, 18), 5u);
    EXPECT_EQ(field32(b, 22), 2u); // positive: bottom-up
    EXPECT_EQ(field32(b, 26), 1u | (24u << 16)); // planes, bits per pixel
    EXPECT_EQ(field32(b, 30), 0u); // BI_RGB
    EXPECT_EQ(field32(b, 34), 32u); // biSizeImage
    EXPECT_EQ(field32(b, 38), 2835u);
    EXPECT_EQ(field32(b, 42), 2835u);
    const Bytes bottom = rows({bgr({N, 1, 2, 3, 0xABCDEF})});
    const Bytes top = rows({bgr({W, K, R, G, B})});
    // The first stored row is the picture's last one, in line with the positive height above.
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 70), bottom);
    EXPECT_EQ(Bytes(b.begin() + 70, b.end()), top);
}

TEST(BmpEncode, EveryColourSurvivesARoundTrip)
{
    // 4096 x 4096 is 2^24, and pixel (x, y) holds y * 4096 + x, so each 24-bit colour occurs
    // exactly once.
    Picture p(4096, 4096, Black);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.row(y)[x] = Color(y) * 4096 + Color(x);
    EXPECT_TRUE(samePixels(decodeBmp(encodeBmp(p), "all.bmp"), p));
}

TEST(BmpEncode, RefusesAnEmptyPicture)
{
    // Covers both a default-made picture and one with a width but no rows.
    EXPECT_THROW(encodeBmp(Picture()), BmpError);
    EXPECT_THROW(encodeBmp(Picture(5, 0)), BmpError);
}

// Files in a fresh folder of their own.
class BmpFiles : public testing_files::SaveFolder {
protected:
    BmpFiles() : SaveFolder("isletrix_bmp_") {}

    // The folder's own names, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are compared
        // with a list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(BmpFiles, WriteThenReadKeepsEveryPixelAndReplacesTheOldFile)
{
    const Picture odd = pictureOf({{W, K, R, G, B}, {N, 1, 2, 3, 0xABCDEF}, {K, K, W, W, N}});
    const std::string file = path("out.bmp");
    // Puts a file of another size in place first, so the second write has something to replace.
    writeBmpFile(Picture(2, 2, Grey), file);
    writeBmpFile(odd, file);
    EXPECT_TRUE(samePixels(readBmpFile(file), odd));
    const Bytes encoded = encodeBmp(odd);
    EXPECT_EQ(contents(file), std::string(encoded.begin(), encoded.end()));
    EXPECT_EQ(entries(), std::vector<std::string>{"out.bmp"}); // no temporary left behind
}

TEST_F(BmpFiles, ReadingAFileMatchesDecodingItsBytes)
{
    const std::string file = path("variant.bmp");
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the read that follows. Truncating lets one path serve all cases.
    const auto save = [&](const Bytes& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    for (const Variant& v : variants()) {
        save(build(v.file));
        EXPECT_EQ(hexRows(rowsOf(readBmpFile(file))), hexRows(v.expected)) << v.name;
    }
    for (const Refusal& r : refusals()) {
        save(r.bytes);
        // decodeBmp is given the path as its name, so the two messages must agree in full, file
        // name included.
        EXPECT_EQ(messageOf([&] { readBmpFile(file); }), messageOf([&] { decodeBmp(r.bytes, file); })) << r.name;
    }

    // Large enough to be read in several chunks, the last one partial.
    Picture big(1001, 700, Black);
    // Rows of 3003 bytes are padded to 3004, making 2102800 bytes of pixels. The mask keeps each
    // value within the 24 bits a file can store.
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.row(y)[x] = (Color(x) * 2654435761u + Color(y) * 40503u) & 0xFFFFFF;
    writeBmpFile(big, file);
    EXPECT_TRUE(samePixels(readBmpFile(file), big));
}

TEST_F(BmpFiles, FailedWritesThrowNamingTheFileAndLeaveNoTrace)
{
    const std::string missingFolder = path("nowhere/out.bmp");
    EXPECT_EQ(messageOf([&] { writeBmpFile(Picture(2, 2), missingFolder); }),
        missingFolder + ": cannot write (No such file or directory)");

    // A folder in the way: the rename fails after the data was written.
    const std::string folder = path("taken.bmp");
    std::filesystem::create_directory(folder);
    // A file inside the folder shows afterwards that the failed write left the folder's contents
    // alone.
    std::ofstream(folder + "/keep") << "x";
    EXPECT_EQ(messageOf([&] { writeBmpFile(Picture(2, 2), folder); }).rfind(folder + ": cannot write (", 0), 0u);
    EXPECT_EQ(entries(), std::vector<std::string>{"taken.bmp"});
    EXPECT_EQ(contents(folder + "/keep"), "x");

    // An empty picture is refused with a reason of its own, not with a system error text.
    const std::string empty = path("empty.bmp");
    EXPECT_EQ(messageOf([&] { writeBmpFile(Picture(), empty); }), empty + ": cannot write: nothing to write (empty picture)");
}

TEST_F(BmpFiles, WriteIntoAReadOnlyFolderRewritesAWritableFileInPlace)
{
    const std::string file = path("old.bmp");
    const std::string locked = path("locked.bmp");
    writeBmpFile(Picture(2, 2, Grey), file);
    writeBmpFile(Picture(2, 2, Grey), locked);
    ::chmod(locked.c_str(), 0444);
    const std::string before = contents(locked);
    // The inode is noted before the write: replacing the file by a rename would give the name a
    // new inode, so an unchanged one shows that the file was rewritten in place.
    struct stat old {};
    ::stat(file.c_str(), &old);
    ::chmod(dir_.c_str(), 0555);
    // Root may write despite mode 0555, and the failures expected below would then not occur.
    if (::access(dir_.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore folder permissions";

    const Picture black(3, 3, Black);
    writeBmpFile(black, file);
    // The new picture takes 90 bytes against the old 70, so rewriting in place also has to extend
    // the file.
    const Bytes encoded = encodeBmp(black);
    EXPECT_EQ(contents(file), std::string(encoded.begin(), encoded.end()));
    struct stat now {};
    ::stat(file.c_str(), &now);
    EXPECT_EQ(now.st_ino, old.st_ino);

    // Neither way is open here: the folder takes no new file, and the old one is read-only.
    EXPECT_EQ(messageOf([&] { writeBmpFile(black, locked); }), locked + ": cannot write (Permission denied)");
    EXPECT_EQ(contents(locked), before);
    // The outer parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(entries(), (std::vector<std::string>{"locked.bmp", "old.bmp"}));
}

TEST_F(BmpFiles, ReadFailuresNameTheFile)
{
    const std::string missing = path("missing.bmp");
    EXPECT_EQ(messageOf([&] { readBmpFile(missing); }), missing + ": cannot read the file (No such file or directory)");
    EXPECT_EQ(messageOf([&] { readBmpFile(dir_.string()); }), dir_.string() + ": not a picture file (it is a folder)");
    EXPECT_EQ(messageOf([&] { readBmpFile("/dev/null"); }), "/dev/null: not a picture file (it is a device)");
    // Opening a pipe nobody writes to would wait forever.
    const std::string pipe = path("pipe.bmp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(messageOf([&] { readBmpFile(pipe); }), pipe + ": not a picture file (it is a named pipe)");

    const std::string cut = path("cut.bmp");
    const Bytes good = build(good24());
    // 60 bytes are the 54 bytes of headers and 6 of the 24 bytes of pixels, as the message says.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 60);
    EXPECT_EQ(messageOf([&] { readBmpFile(cut); }), cut + ": truncated pixel data (need 24 bytes, file has 6)");
}

// A sparse file: `head` at the start, `tail` ending at `size`, zeros between.
void writeSparse(const std::string& file, const Bytes& head, const Bytes& tail, std::uint64_t size)
{
    // A failed ASSERT leaves this function only; the calling test goes on and would then read an
    // incomplete file.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), f), head.size());
    // Extends the file with a hole that reads as zeros. The head may still be in the stream's
    // buffer at this point; the seek below writes it out at the start.
    ASSERT_EQ(::ftruncate(::fileno(f), off_t(size)), 0);
    ASSERT_EQ(::fseeko(f, off_t(size - tail.size()), SEEK_SET), 0);
    // With no tail there is nothing to write, and the data pointer of an empty vector may be null.
    if (!tail.empty()) {
        ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
}

// 2^29 + 1 pixels of 32 bits: byte offsets in a row pass 2^31. The only test
// with a 2 GiB picture; one at a time.
TEST_F(BmpFiles, ThirtyTwoBitRowsPast2GiB)
{
    // At 4 bytes a pixel the row is 2^31 + 4 bytes long, so the last pixel starts at offset 2^31,
    // which a signed 32-bit number cannot hold.
    const std::int32_t width = (1 << 29) + 1;
    const std::array<std::uint32_t, 3> tenBits = {0x3FF00000, 0x000FFC00, 0x000003FF};
    struct Case {
        const char* name;
        Bmp header;
        // The value is stored little-endian: 0x00FF0080 becomes 80 00 FF 00, that is blue 128,
        // green 0, red 255. In the ten-bit case green 512 of 1023 scales to 127.6 and rounds to
        // 128.
        std::uint32_t last; // the last pixel as stored
        Color expected;
    } cases[] = {
        {"BGRX", {.width = width, .height = 1, .bpp = 32}, 0x00FF0080, rgb(255, 0, 128)},
        {"ten-bit fields", {.headerSize = 108, .width = width, .height = 1, .bpp = 32, .compression = 3,
                               .masks = {tenBits[0], tenBits[1], tenBits[2], 0}},
            1023u << 20 | 512u << 10, rgb(255, 128, 0)},
    };
    const std::string file = path("wide32.bmp");
    for (const Case& c : cases) {
        // The description has no pixels, so the built bytes end where the pixel data begins, and
        // the head's size serves as the data offset.
        const Bytes head = build(c.header);
        writeSparse(file, head, words(4, {c.last}), head.size() + 4 * std::uint64_t(width));
        const Picture p = readBmpFile(file);
        ASSERT_EQ(p.width(), width) << c.name;
        EXPECT_EQ(p.pixel(0, 0), K) << c.name;
        // The pixel before the last comes from the hole and must be black, which shows that the
        // stored value landed in the last one alone.
        EXPECT_EQ(p.pixel(width - 2, 0), K) << c.name;
        EXPECT_EQ(p.pixel(width - 1, 0), c.expected) << c.name;
    }
}

// An absolute run with more than 4 GiB of data after it, then the end of the
// bitmap: the data past the marker is never needed.
TEST_F(BmpFiles, RleWithMoreThan4GiBOfDataLeft)
{
    const Bytes head = build(rle8({0, 3, 2, 3, 4, 0, 0, 1}, 1));
    const std::string file = path("rle4g.bmp");
    // The code stream is the last 8 bytes of the head, so the data starts 8 bytes before its end.
    const std::uint64_t dataOffset = head.size() - 8;
    // Makes the data 2^32 + 2 bytes long. A count of remaining bytes cut to 32 bits would read 2
    // at the start and 0 once the two bytes that open the run are consumed.
    writeSparse(file, head, {}, dataOffset + (std::uint64_t(1) << 32) + 2);
    const Picture p = readBmpFile(file);
    ASSERT_EQ(p.width(), 3);
    EXPECT_EQ(hexRows(rowsOf(p)), hexRows({{R, G, B}}));
}

// Pieces of the file that do not line up with rows or runs: RLE runs and
// uncompressed rows cross the reader's chunk boundaries, and reading the file
// must match decoding its bytes.
TEST_F(BmpFiles, DataCrossingReadChunksMatchesDecodingTheBytes)
{
    const std::string file = path("chunks.bmp");
    const auto save = [&](const Bytes& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // RLE8 of over 2 MiB: runs and absolute runs of odd lengths, deltas, end of lines.
    Bytes rle;
    // A fixed seed and unsigned arithmetic that wraps give the same stream on each run, so a
    // failure can be repeated. The top byte of the state is the value used.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525 + 1013904223, seed >> 24; };
    const int width = 997, height = 6000;
    for (int y = 0; y < height; ++y) {
        // x is at most 696 when a run starts and a run has at most 252 pixels, so no row passes
        // 948 of its 997 pixels and clipping does not come into play.
        for (int x = 0; x < width - 300;) {
            // Absolute runs need at least 3 pixels, because 0, 1 and 2 after a zero byte are the
            // other codes. The largest value, 252, still fits in a byte.
            const unsigned n = 3 + next() % 250;
            if (next() & 1) {
                rle.insert(rle.end(), {std::uint8_t(n), std::uint8_t(next() % 6)});
            } else {
                rle.insert(rle.end(), {0, std::uint8_t(n)});
                // Absolute runs are padded to an even number of bytes: n = 5 writes 6, and the
                // sixth must be skipped by the decoder.
                for (unsigned i = 0; i < (n + 1) / 2 * 2; ++i)
                    rle.push_back(std::uint8_t(next() % 6));
            }
            x += int(n);
        }
        // Ends the row early; the pixels not reached keep index 0.
        rle.insert(rle.end(), {0, 0});
    }
    rle.insert(rle.end(), {0, 1});
    // Guards the test's premise: with less data the stream might not cross enough chunk boundaries
    // to mean anything.
    ASSERT_GT(rle.size(), std::size_t(2) << 20);
    const Bytes rleFile = build({.width = width, .height = height, .bpp = 8, .compression = 1, .colorsUsed = 6,
        .palette = sixColours, .pixels = rle});
    save(rleFile);
    EXPECT_TRUE(samePixels(readBmpFile(file), decodeBmp(rleFile, file)));

    // 24-bit rows of 1.2 MB: each row spans more than one chunk.
    Picture wide(400'001, 3, Black);
    // Each row holds 1200003 bytes of pixels and is padded to 1200004, so rows and chunks drift
    // against each other.
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            wide.row(y)[x] = (Color(x) * 2654435761u + Color(y) * 40503u) & 0xFFFFFF;
    writeBmpFile(wide, file);
    EXPECT_TRUE(samePixels(readBmpFile(file), wide));
}

} // namespace
