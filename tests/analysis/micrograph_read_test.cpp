// PNG, TIFF and JPEG files written by Pillow, ImageMagick and tiffcp (see
// scripts/make_micrograph_fixtures.py) decode to the samples they were
// written with; broken and unsupported files are refused with a message of
// our own and nothing from the libraries on stderr.

#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"
#include "tests/analysis/picture_io.h"

#include <gtest/gtest.h>

#include <tiff.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>

using namespace isletrix;
using namespace isletrix::testing_files;

namespace {

constexpr int Width = 19;
constexpr int Height = 13;

// The fixture script's pattern and ramp.
std::uint32_t pattern(int x, int y, int c)
{
    return std::uint32_t(x * 2039 + y * 4093 + c * 977 + x * y * 61 + 13);
}

int ramp(int x, int y, int c) { return x * 5 + y * 5 + c * 40 + 20; }

std::uint16_t paletteColour(std::uint32_t i, int c)
{
    const std::uint32_t rgb[3] = {(i * 7) % 256, (i * 13 + 5) % 256, (i * 29 + 11) % 256};
    return std::uint16_t(rgb[c]);
}

enum class Stored {
    Pattern,    // pattern mod 2^patternBits
    Complement, // min-is-white: the brightness is the maximum less the pattern
    Palette,    // pattern mod 2^patternBits indexes the palette
};

struct Lossless {
    const char* file;
    SampleKind kind;
    int bits;
    int patternBits;
    Stored stored = Stored::Pattern;
};

void PrintTo(const Lossless& c, std::ostream* out) { *out << c.file; }

std::uint16_t expected(const Lossless& c, int x, int y, int channel)
{
    const std::uint32_t mask = (1u << c.patternBits) - 1;
    switch (c.stored) {
    case Stored::Pattern:
        return std::uint16_t(pattern(x, y, channel) & mask);
    case Stored::Complement:
        return std::uint16_t(mask - (pattern(x, y, channel) & mask));
    case Stored::Palette:
        return paletteColour(pattern(x, y, 0) & mask, channel);
    }
    return 0;
}

const SampleKind Grey = SampleKind::Grey;
const SampleKind Rgb = SampleKind::Rgb;

// Reads a fixture, the library printing nothing; empty unless it has the
// fixtures' size and the kind expected.
Raster readFixture(const char* file, SampleKind kind)
{
    StderrCapture err;
    Raster r = readRaster(fixture(file));
    EXPECT_EQ(err.text(), "");
    const bool whole = r.width == Width && r.height == Height && r.kind == kind
        && r.samples.size() == r.area() * std::size_t(r.channels());
    EXPECT_TRUE(whole) << file << ": " << r.width << " x " << r.height;
    return whole ? r : Raster{};
}

} // namespace

// "png/grey8-trns.png" names its case grey8_trns.
std::string fixtureName(const testing::TestParamInfo<Lossless>& info)
{
    std::string name = info.param.file;
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

class LosslessFile : public testing::TestWithParam<Lossless> {};

TEST_P(LosslessFile, DecodesToTheWrittenSamples)
{
    const Lossless& c = GetParam();
    const Raster r = readFixture(c.file, c.kind);
    ASSERT_FALSE(r.samples.empty());
    EXPECT_EQ(r.bits, c.bits);
    int wrong = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (int ch = 0; ch < r.channels(); ++ch)
                if (r.row(y)[x * r.channels() + ch] != expected(c, x, y, ch) && wrong++ < 5)
                    ADD_FAILURE() << "at " << x << ", " << y << " channel " << ch << ": "
                                  << r.row(y)[x * r.channels() + ch] << " instead of " << expected(c, x, y, ch);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Png, LosslessFile,
    testing::Values(Lossless{"png/grey1.png", Grey, 1, 1}, Lossless{"png/grey2.png", Grey, 2, 2},
                    Lossless{"png/grey4.png", Grey, 4, 4}, Lossless{"png/grey8.png", Grey, 8, 8},
                    Lossless{"png/grey8-trns.png", Grey, 8, 8}, Lossless{"png/grey8-interlaced.png", Grey, 8, 8},
                    Lossless{"png/grey8-alpha.png", Grey, 8, 8}, Lossless{"png/grey16.png", Grey, 16, 16},
                    Lossless{"png/grey12in16.png", Grey, 16, 12},
                    Lossless{"png/palette4.png", Rgb, 8, 4, Stored::Palette},
                    Lossless{"png/palette8.png", Rgb, 8, 8, Stored::Palette},
                    Lossless{"png/palette8-trns.png", Rgb, 8, 8, Stored::Palette},
                    Lossless{"png/rgb8.png", Rgb, 8, 8}, Lossless{"png/rgba8.png", Rgb, 8, 8},
                    Lossless{"png/rgb16.png", Rgb, 16, 16}, Lossless{"png/rgba16.png", Rgb, 16, 16},
                    Lossless{"png/rgb16-interlaced.png", Rgb, 16, 16}),
    fixtureName);

INSTANTIATE_TEST_SUITE_P(
    Tiff, LosslessFile,
    testing::Values(Lossless{"tiff/grey1.tif", Grey, 1, 1},
                    // ImageMagick inverts 1-bit data for min-is-white but not
                    // 8-bit data; Pillow reads both files as expected here.
                    Lossless{"tiff/grey1-miniswhite.tif", Grey, 1, 1},
                    Lossless{"tiff/grey8-miniswhite.tif", Grey, 8, 8, Stored::Complement},
                    Lossless{"tiff/grey4.tif", Grey, 4, 4}, Lossless{"tiff/grey8.tif", Grey, 8, 8},
                    Lossless{"tiff/grey8-lzw.tif", Grey, 8, 8}, Lossless{"tiff/grey8-packbits.tif", Grey, 8, 8},
                    Lossless{"tiff/grey8-deflate.tif", Grey, 8, 8},
                    Lossless{"tiff/grey8-old-deflate.tif", Grey, 8, 8}, Lossless{"tiff/grey16.tif", Grey, 16, 16},
                    Lossless{"tiff/grey12in16.tif", Grey, 16, 12},
                    Lossless{"tiff/grey16-strips.tif", Grey, 16, 16},
                    Lossless{"tiff/grey16-tiled.tif", Grey, 16, 16}, Lossless{"tiff/rgb8.tif", Rgb, 8, 8},
                    Lossless{"tiff/rgb8-separate.tif", Rgb, 8, 8},
                    Lossless{"tiff/rgb8-tiled-separate.tif", Rgb, 8, 8}, Lossless{"tiff/rgba8.tif", Rgb, 8, 8},
                    Lossless{"tiff/rgb16.tif", Rgb, 16, 16}, Lossless{"tiff/rgb16-separate.tif", Rgb, 16, 16},
                    Lossless{"tiff/palette8.tif", Rgb, 8, 8, Stored::Palette}),
    fixtureName);

struct Lossy {
    const char* file;
    SampleKind kind;
    int tolerance; // largest difference from the ramp
};

void PrintTo(const Lossy& c, std::ostream* out) { *out << c.file; }

class LossyFile : public testing::TestWithParam<Lossy> {};

TEST_P(LossyFile, DecodesCloseToTheWrittenRamp)
{
    const Lossy& c = GetParam();
    const Raster r = readFixture(c.file, c.kind);
    ASSERT_FALSE(r.samples.empty());
    EXPECT_EQ(r.bits, 8);
    int worst = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (int ch = 0; ch < r.channels(); ++ch)
                worst = std::max(worst, std::abs(int(r.row(y)[x * r.channels() + ch]) - ramp(x, y, ch)));
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, LossyFile,
                         testing::Values(Lossy{"jpeg/grey.jpg", Grey, 2}, Lossy{"jpeg/rgb.jpg", Rgb, 3},
                                         Lossy{"jpeg/rgb420.jpeg", Rgb, 12}, Lossy{"jpeg/progressive.jpg", Rgb, 3},
                                         Lossy{"tiff/rgb8-jpeg.tif", Rgb, 12}));

TEST(TiffPages, EachPageReadsAndCountsAsItsSource)
{
    const std::string multi = fixture("tiff/pages3.tif");
    EXPECT_EQ(pageCount(multi), 3);
    EXPECT_EQ(pageCount(fixture("tiff/grey8.tif")), 1);
    EXPECT_EQ(pageCount(fixture("png/rgb8.png")), 1);
    const char* sources[3] = {"tiff/grey8.tif", "tiff/grey16.tif", "tiff/rgb8.tif"};
    for (int page = 0; page < 3; ++page) {
        const Raster r = readRaster(multi, ReadOptions{page});
        const Raster source = readRaster(fixture(sources[page]));
        EXPECT_EQ(r.kind, source.kind) << page;
        EXPECT_EQ(r.bits, source.bits) << page;
        EXPECT_EQ(r.samples, source.samples) << page;
    }
    // From memory too.
    const auto bytes = fileBytes(multi);
    EXPECT_EQ(tiffPageCount(bytes, "m.tif"), 3);
    EXPECT_EQ(decodeTiff(bytes, "m.tif", 2).samples, readRaster(fixture("tiff/rgb8.tif")).samples);
}

struct Refusal {
    const char* file; // under tests/data, or a leaf in the scratch folder
    int page;
    const char* reason; // what follows "FILE: " (a prefix of it)
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.file; }

class RefusedFile : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedFile, NamesTheFileAndTheReasonQuietly)
{
    const Refusal& c = GetParam();
    const std::string path = fixture(c.file);
    StderrCapture err;
    try {
        readRaster(path, ReadOptions{c.page});
        ADD_FAILURE() << "read";
    } catch (const FileError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.substr(0, path.size() + 2 + std::strlen(c.reason)), path + ": " + c.reason) << message;
    }
    EXPECT_EQ(err.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    testing::Values(Refusal{"tiff/cmyk.tif", 0, "CMYK (separated) TIFF files are not supported"},
                    Refusal{"tiff/lab.tif", 0, "Lab colour TIFF files are not supported"},
                    Refusal{"tiff/ycbcr.tif", 0, "YCbCr TIFF files are not supported"},
                    Refusal{"tiff/float.tif", 0, "TIFF files with floating-point samples are not supported"},
                    Refusal{"tiff/int32.tif", 0, "TIFF files with signed integer samples are not supported"},
                    Refusal{"tiff/uint32.tif", 0, "TIFF files with 32-bit samples are not supported"},
                    Refusal{"tiff/truncated.tif", 0, "broken TIFF file ("},
                    Refusal{"tiff/bad-header.tif", 0, "broken TIFF file ("},
                    Refusal{"tiff/pages3.tif", 3, "no page 4 (the file has 3 pages)"},
                    Refusal{"tiff/grey8.tif", -1, "no page 0 (the file has 1 page)"},
                    Refusal{"png/rgb8.png", 1, "no page 2 (the file has 1 page)"},
                    Refusal{"png/truncated.png", 0, "truncated PNG file"},
                    Refusal{"png/bad-header.png", 0, "broken PNG file (IHDR: CRC error)"},
                    Refusal{"jpeg/cmyk.jpg", 0, "CMYK JPEG files are not supported"},
                    Refusal{"jpeg/twelve-bit.jpg", 0, "JPEG files with 12-bit samples are not supported"},
                    Refusal{"jpeg/truncated.jpg", 0, "truncated JPEG file"},
                    Refusal{"jpeg/bad-header.jpg", 0, "broken JPEG file ("}));

// Names, kinds of file and content that does not match the name.
class PictureDispatch : public ScratchFolder {
protected:
    std::string copyAs(const std::string& source, const std::string& leaf)
    {
        writeBytes(path(leaf), fileBytes(fixture(source)));
        return path(leaf);
    }

    std::string refusal(const std::string& p)
    {
        StderrCapture err;
        std::string message;
        try {
            readRaster(p);
            message = "read";
        } catch (const FileError& e) {
            message = e.what();
        }
        EXPECT_EQ(err.text(), "");
        return message;
    }
};

TEST_F(PictureDispatch, ContentOfAnotherFormatIsRefusedSayingWhatItIs)
{
    struct Case {
        const char* source;
        const char* leaf;
        const char* reason;
    };
    const Case cases[] = {
        {"jpeg/rgb.jpg", "x.png", "not a PNG file (it is a JPEG file)"},
        {"png/rgb8.png", "x.tif", "not a TIFF file (it is a PNG file)"},
        {"tiff/rgb8.tif", "x.jpeg", "not a JPEG file (it is a TIFF file)"},
        {"bmp/rgb24.bmp", "x.tiff", "not a TIFF file (it is a BMP file)"},
        {"png/rgb8.png", "x.bmp", "not a BMP file (it is a PNG file)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(copyAs(c.source, c.leaf)), path(c.leaf) + ": " + c.reason);
    writeBytes(path("g.png"), {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    EXPECT_EQ(refusal(path("g.png")), path("g.png") + ": not a PNG file (it is a GIF file)");
    writeBytes(path("text.jpg"), {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(refusal(path("text.jpg")), path("text.jpg") + ": not a JPEG file");
    writeBytes(path("empty.tif"), {});
    EXPECT_EQ(refusal(path("empty.tif")), path("empty.tif") + ": empty file");
}

TEST_F(PictureDispatch, NamesPickTheReaderInAnyCase)
{
    const Raster png = readRaster(copyAs("png/rgb16.png", "UPPER.PNG"));
    EXPECT_EQ(png.bits, 16);
    EXPECT_EQ(readRaster(copyAs("tiff/grey16.tif", "a.TiFf")).samples, readRaster(fixture("tiff/grey16.tif")).samples);
    EXPECT_EQ(readRaster(copyAs("jpeg/grey.jpg", "b.JPEG")).kind, SampleKind::Grey);

    struct Name {
        const char* name;
        bool supported;
    };
    const Name names[] = {{"a.bmp", true},  {"a.PNG", true},   {"dir.x/a.tif", true}, {"a.TIFF", true},
                          {"a.jpg", true},  {"a.Jpeg", true},  {"a.gif", false},      {"a.tif.gz", false},
                          {"tif", false},   {"a.", false},     {"dir.png/a", false},  {".png", false}};
    for (const Name& n : names)
        EXPECT_EQ(isSupportedPictureName(n.name), n.supported) << n.name;

    EXPECT_EQ(refusal(copyAs("png/rgb8.png", "x.gif")),
              path("x.gif") + ": unsupported file type \".gif\" (supported: .bmp, .png, .tif, .tiff, .jpg, .jpeg)");
    EXPECT_EQ(refusal(copyAs("png/rgb8.png", "noext")),
              path("noext") + ": no file extension (supported: .bmp, .png, .tif, .tiff, .jpg, .jpeg)");
}

TEST_F(PictureDispatch, OnlyRegularFilesAreOpened)
{
    std::filesystem::create_directory(path("folder.png"));
    EXPECT_EQ(refusal(path("folder.png")), path("folder.png") + ": not a picture file (it is a folder)");
    ASSERT_EQ(::mkfifo(path("pipe.tif").c_str(), 0600), 0);
    EXPECT_EQ(refusal(path("pipe.tif")), path("pipe.tif") + ": not a picture file (it is a named pipe)");
    EXPECT_EQ(refusal("/dev/null.png"), std::string("/dev/null.png: cannot read the file (No such file or directory)"));
    EXPECT_THROW(pageCount(path("pipe.tif")), FileError);
}

TEST(PictureDispatchBmp, BmpBecomesEightBitRgb)
{
    const std::string bmp = fixture("bmp/rgb24.bmp");
    const Picture picture = readBmpFile(bmp);
    const Raster r = readRaster(bmp);
    ASSERT_EQ(r.kind, SampleKind::Rgb);
    EXPECT_EQ(r.bits, 8);
    ASSERT_EQ(r.width, picture.width());
    ASSERT_EQ(r.height, picture.height());
    for (int y = 0; y < r.height; y += 7)
        for (int x = 0; x < r.width; x += 5) {
            const Color c = picture.pixel(x, y);
            const std::uint16_t* s = r.row(y) + 3 * x;
            EXPECT_EQ(rgb(std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2])), c) << x << ", " << y;
        }
}

// Files whose header asks for far more pixels than their data could hold are
// refused before the picture is allocated.
namespace {

void put32le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    b.insert(b.end(), {8, 0, 0, 0, 0}); // 8-bit grey
    const std::uint32_t crc = std::uint32_t(::crc32(0, b.data() + 12, 17));
    for (int i = 3; i >= 0; --i)
        b.push_back(std::uint8_t(crc >> (8 * i)));
    // A first IDAT chunk: libpng has read the header once it meets one.
    const std::size_t idat = b.size();
    b.insert(b.end(), {0, 0, 0, 200, 'I', 'D', 'A', 'T'});
    b.resize(b.size() + 200 + 4, 0);
    const std::uint32_t idatCrc = std::uint32_t(::crc32(0, b.data() + idat + 4, 204));
    for (int i = 3; i >= 0; --i)
        b[b.size() - 1 - std::size_t(i)] = std::uint8_t(idatCrc >> (8 * (3 - i)));
    return b;
}

// A grey TIFF declaring width x height over 100 bytes of data.
std::vector<std::uint8_t> tiffHeaderOnly(std::uint32_t width, std::uint32_t height, std::uint32_t compression = 1,
                                         std::uint32_t bits = 8)
{
    const std::uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}};
    const std::uint32_t values[] = {width, height, bits, compression, 1, 8 + 2 + 9 * 12 + 4, 1, height, 100};
    std::vector<std::uint8_t> b(8 + 2 + 9 * 12 + 4 + 100, 0);
    b[0] = 'I';
    b[1] = 'I';
    b[2] = 42;
    put32le(b, 4, 8);
    b[8] = 9;
    for (std::size_t i = 0; i < 9; ++i) {
        const std::size_t e = 10 + 12 * i;
        b[e] = std::uint8_t(tags[i][0]);
        b[e + 1] = std::uint8_t(tags[i][0] >> 8);
        b[e + 2] = std::uint8_t(tags[i][1]);
        put32le(b, e + 4, 1);
        put32le(b, e + 8, values[i]);
    }
    return b;
}

// The small grey JPEG fixture with its frame header claiming width x height.
std::vector<std::uint8_t> jpegClaiming(std::uint16_t width, std::uint16_t height)
{
    auto b = fileBytes(fixture("jpeg/grey.jpg"));
    for (std::size_t i = 0; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = std::uint8_t(height >> 8);
            b[i + 6] = std::uint8_t(height);
            b[i + 7] = std::uint8_t(width >> 8);
            b[i + 8] = std::uint8_t(width);
            break;
        }
    return b;
}

std::string decodeFailure(const std::function<void()>& decode)
{
    StderrCapture err;
    std::string message = "decoded";
    try {
        decode();
    } catch (const FileError& e) {
        message = e.what();
    }
    EXPECT_EQ(err.text(), "");
    return message;
}

} // namespace

TEST(HugeDeclaredSize, RefusedBeforeAllocating)
{
    // Sanity: the crafted headers are valid when small.
    EXPECT_EQ(decodeFailure([] { decodeTiff(tiffHeaderOnly(10, 10), "small.tif"); }), "decoded");
    EXPECT_EQ(decodeFailure([] { decodePng(pngHeaderOnly(10, 10), "small.png"); }).substr(0, 11), "small.png: ");

    // libtiff splits the one big strip into rows, each claiming its share:
    // what can be there is the whole file.
    const auto bigTiff = tiffHeaderOnly(30000, 30000);
    EXPECT_EQ(decodeFailure([&] { decodeTiff(bigTiff, "big.tif"); }),
              "big.tif: truncated TIFF file (" + std::to_string(bigTiff.size())
                  + " bytes of picture data for 30000 x 30000 pixels)");
    EXPECT_EQ(decodeFailure([] { decodePng(pngHeaderOnly(30000, 30000), "big.png"); }),
              "big.png: truncated PNG file (too little data for 30000 x 30000 pixels)");
    EXPECT_EQ(decodeFailure([] { decodeJpeg(jpegClaiming(30000, 30000), "big.jpg"); }),
              "big.jpg: truncated JPEG file (too little data for 30000 x 30000 pixels)");
    // Smaller than the data could be, still wrong: libjpeg finds the data
    // runs out.
    EXPECT_EQ(decodeFailure([] { decodeJpeg(jpegClaiming(400, 300), "short.jpg"); }),
              "short.jpg: truncated JPEG file");
    // Fax and JPEG data also have a floor of bits per pixel.
    EXPECT_EQ(decodeFailure([] { decodeTiff(tiffHeaderOnly(1000000, 13, COMPRESSION_CCITTFAX3, 1), "fax.tif"); })
                  .substr(0, 30),
              "fax.tif: truncated TIFF file (");
    EXPECT_EQ(decodeFailure([] { decodeTiff(tiffHeaderOnly(3000, 3000, COMPRESSION_JPEG), "jpeg.tif"); }).substr(0, 31),
              "jpeg.tif: truncated TIFF file (");
    EXPECT_EQ(decodeFailure([] { decodeTiff(tiffHeaderOnly(65536, 32769), "huge.tif"); }),
              "huge.tif: picture too large or empty (65536 x 32769 pixels, too many pixels)");
    EXPECT_EQ(decodeFailure([] { decodePng(pngHeaderOnly(65536, 32769), "huge.png"); }),
              "huge.png: picture too large or empty (65536 x 32769 pixels, too many pixels)");
}
