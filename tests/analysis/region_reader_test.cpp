// Regions of pictures read a part at a time: every region must hold what the
// whole-picture reader gives at those pixels, in any order asked, and a giant
// tiled picture must open and read without taking its whole size in memory.

#include "analysis/files/bmp.h"
#include "analysis/files/region_reader.h"
#include "counting_heap.h"
#include "picture_io.h"

#include "tests/hand_written_tiff.h"

#include <gtest/gtest.h>
#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace isletrix;
using namespace isletrix::testing_files;

namespace {

// x and y are the top left pixel, cols and rows the extent. The fields are signed so that the
// refusal test can also ask for negative places and sizes.
struct Region {
    int x, y, cols, rows;
};

std::string text(const Region& r)
{
    return std::to_string(r.cols) + "x" + std::to_string(r.rows) + " at " + std::to_string(r.x) + "," + std::to_string(r.y);
}

// Empty when `region` holds whole's samples at r; else where it first differs.
std::string differs(const Raster& whole, const Region& r, const Raster& region)
{
    // The shape is compared first because the loops below index region by r's size and whole's
    // channel count.
    if (region.width != r.cols || region.height != r.rows || region.kind != whole.kind || region.bits != whole.bits)
        return "shape " + std::to_string(region.width) + "x" + std::to_string(region.height) + " bits "
            + std::to_string(region.bits);
    // Rows hold interleaved samples, so columns are scaled by the channel count. With three
    // channels and r.x = 5, sample 4 of the region is sample 19 of the whole row: pixel 6, channel
    // 1.
    const std::size_t ch = std::size_t(whole.channels());
    for (int y = 0; y < r.rows; ++y)
        for (std::size_t i = 0; i < std::size_t(r.cols) * ch; ++i)
            if (region.row(y)[i] != whole.row(r.y + y)[std::size_t(r.x) * ch + i])
                return "sample " + std::to_string(i) + " of row " + std::to_string(y) + ": "
                    + std::to_string(region.row(y)[i]) + " != " + std::to_string(whole.row(r.y + y)[std::size_t(r.x) * ch + i]);
    return {};
}

// Regions that catch the usual faults: the whole, each corner pixel, odd
// rectangles across tile and strip edges, a band sequence top to bottom and
// a grid of blocks in row-major order.
std::vector<Region> regionsOf(int w, int h)
{
    std::vector<Region> list{{0, 0, w, h}, {0, 0, 1, 1}, {w - 1, 0, 1, 1}, {0, h - 1, 1, 1}, {w - 1, h - 1, 1, 1}};
    // The width is w / 2 + 3 less whatever would stick out on the right. For w = 10 it starts at 3
    // and 8 columns would end at 11, so 7 are asked for.
    list.push_back({w / 3, h / 5, std::max(1, w / 2 + 3 - std::max(0, w / 3 + w / 2 + 3 - w)), std::max(1, h / 2)});
    // The last three rows without the first and last column. The remainder and the limits keep it
    // inside tiny pictures: for w = 1 it becomes column 0, one wide.
    list.push_back({1 % w, std::max(0, h - 3), std::max(1, w - 2), std::min(3, h)});
    // Thirteen rows do not line up with tiles of 16, 32 or 64, so bands cross tile edges. The last
    // band is trimmed: for h = 150 it starts at 143 and has 7 rows.
    for (int y = 0; y < h; y += 13)
        list.push_back({0, y, w, std::min(13, h - y)});
    for (int y = 0; y < h; y += 29)
        for (int x = 0; x < w; x += 37)
            list.push_back({x, y, std::min(37, w - x), std::min(29, h - y)});
    return list;
}

// Reads every region through one reader (its memory reused), in order and,
// for readers that take any order, backwards too; and a region at the
// bottom then the top, which a stream answers by starting again.
void expectSameAsWhole(const std::string& path, const ReadOptions& options = {})
{
    SCOPED_TRACE(path);
    // The reference is what the whole reader returns, not the values written, so lossy files and
    // ones from other programs can be checked the same way.
    const Raster whole = readRaster(path, options);
    const auto reader = openRegionReader(path, options);
    // The sizes stop the test on a mismatch because the list of regions is built from whole's
    // sizes.
    ASSERT_EQ(reader->width(), whole.width);
    ASSERT_EQ(reader->height(), whole.height);
    EXPECT_EQ(reader->kind(), whole.kind);
    EXPECT_EQ(reader->bits(), whole.bits);
    std::vector<Region> list = regionsOf(whole.width, whole.height);
    if (reader->randomAccess())
        list.insert(list.end(), list.rbegin(), list.rend());
    list.push_back({0, whole.height - 1, whole.width, 1});
    list.push_back({whole.width / 2, 0, whole.width - whole.width / 2, std::min(2, whole.height)});
    // One Raster takes regions of many sizes in turn, so each read must set its shape anew;
    // differs would report a size left from the read before.
    Raster region;
    for (const Region& r : list) {
        reader->read(r.x, r.y, r.cols, r.rows, region);
        const std::string problem = differs(whole, r, region);
        ASSERT_TRUE(problem.empty()) << text(r) << ": " << problem;
    }
}

// ---- Files written for the tests ----

std::uint16_t valueAt(int x, int y, int s, int page, int bits)
{
    // A repeatable pattern that depends on column, row, sample and page, so samples taken from the
    // wrong place are likely to differ. The unsigned products may wrap, which is well defined. For
    // x = 0, y = 0, s = 1, page 0, v is 977 and the 8-bit value 209.
    const std::uint32_t v = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u ^ std::uint32_t(s * 977 + page * 31);
    // Folds higher bits into the low ones that are kept. Without this, one-bit samples would form
    // a plain checkerboard, and many misplaced reads would go unnoticed.
    return std::uint16_t((v ^ (v >> 13)) & ((1u << bits) - 1));
}

// Describes one file for writeTiff. The cases fill it by position, so a new field belongs at the
// end, with a default.
struct TiffShape {
    const char* name;
    int width, height;
    int bits = 8;
    int samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // Side of a square tile in pixels; TIFF wants a multiple of 16. When it is set, rowsPerStrip
    // is not used.
    int tile = 0; // 0: strips of rowsPerStrip
    int rowsPerStrip = 16;
    bool planar = false;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    bool big = false;
    // Every page has the same shape, but valueAt mixes in the page number, so a read from the
    // wrong page shows.
    int pages = 1;
};

// Samples packed msb first, each row starting on a byte; 16-bit in host order.
std::vector<std::uint8_t> packRow(const std::vector<std::uint16_t>& values, int bits)
{
    // libtiff takes 16-bit samples in host order, so the values can be copied as they lie in
    // memory.
    if (bits == 16) {
        std::vector<std::uint8_t> out(values.size() * 2);
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }
    // Rounds up to whole bytes: 77 one-bit samples take 10. The bytes start at zero, so the loop
    // only has to set bits.
    std::vector<std::uint8_t> out((values.size() * std::size_t(bits) + 7) / 8);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (int b = 0; b < bits; ++b)
            if (values[i] >> (bits - 1 - b) & 1) {
                // With 4 bits, the top bit of sample 1 is bit 4 of the row, which is mask 0x08 in
                // byte 0.
                const std::size_t bit = i * std::size_t(bits) + std::size_t(b);
                out[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
            }
    return out;
}

// Returns void because the ASSERT macros leave the function with a bare return.
void writeTiff(const std::string& path, const TiffShape& t)
{
    TIFF* tif = TIFFOpen(path.c_str(), t.big ? "w8" : "w");
    ASSERT_TRUE(tif);
    for (int page = 0; page < t.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(t.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(t.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(t.bits));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(t.samples));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
        // Set after the compression, because libtiff knows this tag only once the LZW or Deflate
        // codec has been chosen.
        if (t.predictor != PREDICTOR_NONE)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, t.predictor);
        std::vector<std::uint16_t> map[3];
        if (t.photometric == PHOTOMETRIC_PALETTE) {
            // One 16-bit table per colour, with an entry for each possible sample. The factor 257
            // stretches 0..255 over the full range, 255 becoming 65535, and c + 3 makes the three
            // tables differ.
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < (1 << t.bits); ++i)
                    map[c].push_back(std::uint16_t(((i * (c + 3) * 37) & 255) * 257));
            TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        // Planar files store each sample as a plane of its own, others keep a pixel's samples
        // together. Three samples give 3 planes of 1 or 1 plane of 3, and row takes the sample
        // number from p or s accordingly.
        const int planes = t.planar ? t.samples : 1;
        const int perPixel = t.planar ? 1 : t.samples;
        // Row y of piece columns [x0, x0 + n) of plane p, n wide.
        const auto row = [&](int x0, int n, int y, int p) {
            std::vector<std::uint16_t> v;
            // Tiles are stored full size, so places beyond the picture are filled with 0. In a
            // picture 200 wide, the tile at x = 192 has 8 real columns and 56 of filling.
            for (int x = x0; x < x0 + n; ++x)
                for (int s = 0; s < perPixel; ++s)
                    v.push_back(x < t.width && y < t.height ? valueAt(x, y, t.planar ? p : s, page, t.bits) : 0);
            return packRow(v, t.bits);
        };
        if (t.tile) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t(t.tile));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t(t.tile));
            for (int p = 0; p < planes; ++p)
                for (int ty = 0; ty < t.height; ty += t.tile)
                    for (int tx = 0; tx < t.width; tx += t.tile) {
                        std::vector<std::uint8_t> tile;
                        for (int y = ty; y < ty + t.tile; ++y) {
                            const auto r = row(tx, t.tile, y, p);
                            tile.insert(tile.end(), r.begin(), r.end());
                        }
                        // The index also counts planes: 80 x 50 pixels in tiles of 32 need 6 tiles
                        // a plane, so the tile at (32, 32) of plane 1 is number 10.
                        const ttile_t index = TIFFComputeTile(tif, std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(p));
                        ASSERT_GE(TIFFWriteEncodedTile(tif, index, tile.data(), tmsize_t(tile.size())), 0);
                    }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(t.rowsPerStrip));
            // Plane by plane and top to bottom, since libtiff cannot write the rows of a
            // compressed strip in random order.
            for (int p = 0; p < planes; ++p)
                for (int y = 0; y < t.height; ++y) {
                    auto r = row(0, t.width, y, p);
                    ASSERT_EQ(TIFFWriteScanline(tif, r.data(), std::uint32_t(y), std::uint16_t(p)), 1);
                }
        }
        // Ends the page and starts an empty directory, which is why all tags are set again inside
        // the loop.
        ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    }
    TIFFClose(tif);
}

struct PngShape {
    const char* name;
    int width, height;
    int bits;
    int colorType;
    bool interlaced = false;
};

void writePng(const std::string& path, const PngShape& s)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, std::uint32_t(s.width), std::uint32_t(s.height), s.bits, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    const int channels = s.colorType == PNG_COLOR_TYPE_RGB ? 3 : s.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    // All rows are kept until the end because png_write_image takes the whole picture at once. It
    // makes the Adam7 passes itself, so interlaced files need no code of their own here.
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < s.height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t v = valueAt(x, y, c, 0, s.bits);
                // PNG stores 16-bit samples high byte first, whatever the host: 0x1234 goes in as
                // 0x12, 0x34.
                if (s.bits == 16) {
                    row.push_back(std::uint8_t(v >> 8));
                    row.push_back(std::uint8_t(v));
                } else {
                    row.push_back(std::uint8_t(v));
                }
            }
        rows.push_back(std::move(row));
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void writeJpeg(const std::string& path, int width, int height, bool rgb)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which can already report
    // errors through it.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = rgb ? 3 : 1;
    c.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so it has to be set before this call, and the quality
    // after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(c.input_components));
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint8_t(valueAt(int(i) / c.input_components, y, int(i) % c.input_components, 0, 8));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Writes out what is still buffered, so it must come before the destroy call and before f is
    // closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// An uncompressed BMP of 24 or 4 bits, bottom-up or top-down.
void writeBmp(const std::string& path, int width, int height, int bpp, bool topDown)
{
    // BMP rows are padded to a multiple of 4 bytes: 67 pixels of 24 bits are 201 bytes and take
    // 204.
    const std::size_t stride = (std::size_t(width) * std::size_t(bpp) + 31) / 32 * 4;
    const std::size_t paletteBytes = bpp == 4 ? 16 * 4 : 0;
    // File header, info header, then the palette if there is one: pixels start at 54 for 24 bits
    // and at 118 for 4 bits.
    const std::size_t offset = 14 + 40 + paletteBytes;
    // Zero-filled, and the fields not set below rely on it: compression 0 means uncompressed, and
    // a colour count of 0 means the full palette for the depth.
    std::vector<std::uint8_t> b(offset + stride * std::size_t(height));
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, std::uint32_t(offset));
    put32(14, 40);
    put32(18, std::uint32_t(width));
    // A negative height marks rows stored top-down: -51 is written as 0xFFFFFFCD.
    put32(22, std::uint32_t(topDown ? -height : height));
    b[26] = 1;
    b[28] = std::uint8_t(bpp);
    for (int i = 0; i < (bpp == 4 ? 16 : 0); ++i) {
        // Palette entries are blue, green, red and a spare zero byte. The blue values all differ,
        // so a wrong index gives a wrong colour.
        b[54 + 4 * i] = std::uint8_t(i * 16);
        b[54 + 4 * i + 1] = std::uint8_t(255 - i * 9);
        b[54 + 4 * i + 2] = std::uint8_t(i * 5);
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up files start with the lowest row: with a height of 43, picture row 0 goes to
        // file row 42.
        std::uint8_t* row = b.data() + offset + stride * std::size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            if (bpp == 24) {
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = std::uint8_t(valueAt(x, y, c, 0, 8));
            } else {
                // Two pixels share a byte, the even column in the high half. Or-ing them in works
                // because the buffer started at zero.
                row[x / 2] |= std::uint8_t(valueAt(x, y, 0, 0, 4) << (x % 2 ? 0 : 4));
            }
        }
    }
    writeBytes(path, b);
}

class RegionFiles : public ScratchFolder {};

TEST_F(RegionFiles, WrittenTiffsReadAsTheWholeReaderReadsThem)
{
    // The first shape has 4 x 3 tiles of 64, of which the last column holds 8 picture columns and
    // the last row 22 picture rows. The second divides evenly into 4 x 2.
    const TiffShape shapes[] = {
        {"tiled grey8, tiles cut at both edges", 200, 150, 8, 1, PHOTOMETRIC_MINISBLACK, 64, 0, false, COMPRESSION_ADOBE_DEFLATE},
        {"tiled grey16, tiles dividing the picture", 256, 128, 16, 1, PHOTOMETRIC_MINISBLACK, 64, 0, false, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {"tiled rgb8", 130, 97, 8, 3, PHOTOMETRIC_RGB, 32, 0, false, COMPRESSION_ADOBE_DEFLATE},
        {"bigtiff tiled rgb16", 100, 70, 16, 3, PHOTOMETRIC_RGB, 16, 0, false, COMPRESSION_NONE, PREDICTOR_NONE, true},
        {"striped grey8", 123, 77, 8, 1, PHOTOMETRIC_MINISBLACK, 0, 10, false, COMPRESSION_PACKBITS},
        {"striped planar rgb8", 90, 60, 8, 3, PHOTOMETRIC_RGB, 0, 7, true, COMPRESSION_LZW},
        {"tiled planar rgb16", 80, 50, 16, 3, PHOTOMETRIC_RGB, 32, 0, true, COMPRESSION_ADOBE_DEFLATE},
        {"striped 1-bit min-is-white", 77, 40, 1, 1, PHOTOMETRIC_MINISWHITE, 0, 6},
        {"tiled 4-bit grey", 70, 45, 4, 1, PHOTOMETRIC_MINISBLACK, 16},
        {"tiled palette", 64, 48, 8, 1, PHOTOMETRIC_PALETTE, 16, 0, false, COMPRESSION_ADOBE_DEFLATE},
        {"one strip", 57, 33, 16, 1, PHOTOMETRIC_MINISBLACK, 0, 33},
        {"two pages, tiled", 90, 40, 8, 1, PHOTOMETRIC_MINISBLACK, 16, 0, false, COMPRESSION_NONE, PREDICTOR_NONE, false, 2},
    };
    for (const TiffShape& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::string file = path(std::string(s.name).substr(0, 12) + ".tif");
        writeTiff(file, s);
        for (int page = 0; page < s.pages; ++page)
            expectSameAsWhole(file, ReadOptions{page, -1});
    }
}

TEST_F(RegionFiles, OneSampleOfAGreyPageOfSeveral)
{
    const std::string file = path("samples.tif");
    writeTiff(file, {"three grey samples", 50, 40, 16, 3, PHOTOMETRIC_MINISBLACK, 16});
    const std::string planar = path("samples-planar.tif");
    writeTiff(planar, {"three grey planes", 50, 40, 8, 3, PHOTOMETRIC_MINISBLACK, 0, 9, true});
    // In the first file a sample is every third value within a tile; in the second it fills strips
    // of its own plane.
    for (int sample = 0; sample < 3; ++sample) {
        expectSameAsWhole(file, ReadOptions{0, sample});
        expectSameAsWhole(planar, ReadOptions{0, sample});
    }
}

TEST_F(RegionFiles, WrittenPngsBmpsAndJpegsReadAsTheWholeReaderReadsThem)
{
    const PngShape pngs[] = {
        {"grey8", 70, 90, 8, PNG_COLOR_TYPE_GRAY},
        {"grey16", 61, 45, 16, PNG_COLOR_TYPE_GRAY},
        {"rgb8", 50, 60, 8, PNG_COLOR_TYPE_RGB},
        {"rgba16", 33, 41, 16, PNG_COLOR_TYPE_RGB_ALPHA},
        {"grey2", 45, 30, 2, PNG_COLOR_TYPE_GRAY},
        {"rgb8-interlaced", 47, 52, 8, PNG_COLOR_TYPE_RGB, true},
    };
    for (const PngShape& s : pngs) {
        const std::string file = path(std::string(s.name) + ".png");
        writePng(file, s);
        expectSameAsWhole(file);
    }
    struct BmpShape {
        const char* name;
        int width, height, bpp;
        bool topDown;
    };
    // The widths cover rows with and without padding: 67 pixels of 24 bits need 3 bytes of it and
    // 40 need none, while 41 pixels of 4 bits fill 21 bytes of 24, the last one only half.
    const BmpShape bmps[] = {{"bottom-up24", 67, 43, 24, false}, {"top-down24", 40, 51, 24, true},
                             {"bottom-up4", 39, 30, 4, false}, {"top-down4", 41, 22, 4, true}};
    for (const BmpShape& s : bmps) {
        const std::string file = path(std::string(s.name) + ".bmp");
        writeBmp(file, s.width, s.height, s.bpp, s.topDown);
        expectSameAsWhole(file);
    }
    for (const bool rgb : {false, true}) {
        const std::string file = path(rgb ? "rgb.jpg" : "grey.jpg");
        writeJpeg(file, 123, 77, rgb);
        expectSameAsWhole(file);
    }
}

// Every fixture the whole reader takes, in every format: made by other
// programs (tifffile, ImageMagick, libjpeg), with their own layouts.
TEST(RegionFixtures, ReadAsTheWholeReaderReadsThem)
{
    int read = 0;
    for (const char* folder : {"tiff", "tiff/layouts", "png", "jpeg", "jpeg/arithmetic", "bmp"}) {
        // Missing folders are passed over here; the count at the end notices if too little was
        // found.
        if (!std::filesystem::is_directory(fixture(folder)))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(fixture(folder))) {
            const std::string file = entry.path().string();
            if (!entry.is_regular_file() || !isSupportedPictureName(file))
                continue;
            try {
                readRaster(file);
            } catch (const FileError&) {
                continue; // refused whole: no samples to compare with
            }
            expectSameAsWhole(file);
            ++read;
        }
    }
    // Guards against passing without having compared much, as missing folders, other files and
    // refused pictures are all skipped silently.
    EXPECT_GT(read, 40);
}

TEST_F(RegionFiles, RegionsOutsideThePictureAreRefused)
{
    const std::string tiff = path("a.tif");
    writeTiff(tiff, {"tiled", 40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, 16});
    const std::string png = path("a.png");
    writePng(png, {"grey8", 40, 30, 8, PNG_COLOR_TYPE_GRAY});
    const std::string bmp = path("a.bmp");
    writeBmp(bmp, 40, 30, 24, false);
    // For a picture of 40 x 30. Four regions stick out by one pixel on one side each, two are one
    // too long, and one has a negative width. In the last, 39 + 2147483647 does not fit an int, so
    // a bounds check that simply adds the two would fail.
    const Region outside[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {36, 0, 5, 5}, {0, 26, 5, 5},
                              {0, 0, 41, 1}, {0, 0, 1, 31}, {0, 0, -1, 1}, {39, 29, 2147483647, 1}};
    for (const std::string& file : {tiff, png, bmp}) {
        const auto reader = openRegionReader(file);
        Raster region;
        for (const Region& r : outside)
            EXPECT_THROW(reader->read(r.x, r.y, r.cols, r.rows, region), std::invalid_argument) << file << " " << text(r);
        reader->read(39, 29, 1, 1, region); // still reads what lies inside
        EXPECT_EQ(region.area(), 1u);
    }
}

TEST_F(RegionFiles, AStoredTileCutShortNamesTheFileAndTheTile)
{
    const std::string file = path("cut.tif");
    constexpr std::uint32_t Tile = 16;
    const auto tileBytes = [](std::uint64_t i) {
        std::vector<std::uint8_t> t(Tile * Tile);
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = std::uint8_t(i * 7 + k);
        return t;
    };
    // 4 x 3 tiles; the file ends inside the tile at x 32, y 16 (tile 6).
    writeTiledBigTiffByHand(file, 64, 48, Tile, tileBytes, false);
    const auto full = std::filesystem::file_size(file);
    // Counted back from the end, tiles 7 to 11 go and tile 6 loses 100 of its 256 bytes. The
    // reader is opened after the cut, so opening must not need the lost data.
    std::filesystem::resize_file(file, full - 5 * Tile * Tile - 100);
    const auto reader = openRegionReader(file);
    Raster region;
    reader->read(0, 0, 64, 16, region); // the tiles before the cut
    // Row 3 of tile i starts at byte 48, so x = 20 lies in tile 1 at column 4 and must be 7 + 48 +
    // 4 = 59.
    for (int x = 0; x < 64; ++x)
        ASSERT_EQ(region.row(3)[x], std::uint8_t((x / 16) * 7 + 3 * 16 + x % 16)) << x;
    try {
        // Columns 30 to 39 touch tile 5, which is complete, and tile 6, which is not. The message
        // must name the broken tile's corner, not the region asked for.
        reader->read(30, 20, 10, 4, region);
        FAIL() << "read past the end";
    } catch (const FileError& e) {
        const std::string message = e.what();
        // rfind from position 0 tests only how the message starts; the reason in the brackets is
        // left open.
        EXPECT_EQ(message.rfind(file + ": tile at x 32, y 16 cannot be read (", 0), 0u) << message;
    }
}

TEST_F(RegionFiles, AStreamCutShortNamesTheFileAndTheRows)
{
    const std::string png = path("cut.png");
    writePng(png, {"rgb8", 200, 300, 8, PNG_COLOR_TYPE_RGB});
    const std::string jpeg = path("cut.jpg");
    writeJpeg(jpeg, 160, 200, true);
    for (const std::string& file : {png, jpeg}) {
        SCOPED_TRACE(file);
        // Read before the file is cut, to have something to compare the surviving top rows with.
        const Raster whole = readRaster(file);
        std::filesystem::resize_file(file, std::filesystem::file_size(file) * 6 / 10);
        const auto reader = openRegionReader(file);
        Raster region;
        reader->read(0, 0, whole.width, 2, region);
        EXPECT_EQ(differs(whole, {0, 0, whole.width, 2}, region), "");
        // The last three rows lie well past the 60 percent kept. For the PNG of 300 rows the
        // message must say rows 297 to 299.
        const int last = whole.height - 3;
        try {
            reader->read(1, last, 5, 3, region);
            FAIL() << "read past the end";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), file + ": rows " + std::to_string(last) + " to "
                                                 + std::to_string(last + 2) + " cannot be read (truncated "
                                                 + (file == png ? "PNG" : "JPEG") + " file)");
        }
        // Asked again from the top, the stream starts over.
        reader->read(0, 0, whole.width, 2, region);
        EXPECT_EQ(differs(whole, {0, 0, whole.width, 2}, region), "");
    }
}

// 70,000 x 70,000 pixels (4.9 billion), every tile the same stored one:
// opens, and its corners and a band read without the whole picture's memory.
TEST_F(RegionFiles, AGiantTiledBigTiffReadsWithoutTheWholePicture)
{
    const std::string file = path("giant.tif");
    constexpr std::uint32_t Tile = 512;
    constexpr int Side = 70000;
    // The remainder fits a byte, and the different weights of x and y make swapped coordinates
    // show.
    const auto pattern = [](std::uint64_t x, std::uint64_t y) { return std::uint8_t((x * 3 + y * 5) % 251); };
    writeTiledBigTiffByHand(file, Side, Side, Tile, [&](std::uint64_t) {
        std::vector<std::uint8_t> t(Tile * Tile);
        for (std::uint32_t y = 0; y < Tile; ++y)
            for (std::uint32_t x = 0; x < Tile; ++x)
                t[y * Tile + x] = pattern(x, y);
        return t;
    }, true);
    // The picture needs 137 x 137 = 18,769 tiles, about 4.9 GB if each were stored. The 2 MiB
    // limit shows that the one tile of 262,144 bytes is shared.
    EXPECT_LT(std::filesystem::file_size(file), 2u << 20);

    // Measured from here, so the memory used for writing the file does not count against the
    // reader.
    countingheap::resetPeak();
    const long long before = countingheap::liveBytes();
    const auto reader = openRegionReader(file);
    // The cast comes first because 70000 * 70000 does not fit an int.
    EXPECT_EQ(reader->area(), std::uint64_t(Side) * Side);
    Raster region;
    // The last tile column starts at x = 69632, so the third region, from 69300, crosses a tile
    // edge, and the second lies in tiles that reach beyond the picture.
    const Region corners[] = {{0, 0, 300, 200}, {Side - 300, Side - 200, 300, 200}, {Side - 700, 0, 700, 10}};
    for (const Region& r : corners) {
        reader->read(r.x, r.y, r.cols, r.rows, region);
        for (int y = 0; y < r.rows; ++y)
            for (int x = 0; x < r.cols; ++x)
                ASSERT_EQ(region.row(y)[x], pattern(std::uint64_t(r.x + x) % Tile, std::uint64_t(r.y + y) % Tile))
                    << text(r) << " at " << x << "," << y;
    }
    EXPECT_LT(countingheap::peakBytes() - before, 64ll << 20);

    // A full-width band: its own samples and one tile row held, no more.
    reader->read(0, 1000, Side, 40, region);
    // Both sums allow two bytes a sample: 5.6 MB for the band and about 72 MB for a row of tiles.
    // Rows 1000 to 1039 cross the tile edge at 1024, so holding both tile rows at once would break
    // the limit.
    const long long band = 40ll * Side * 2;
    const long long tileRow = 1ll * Tile * Side * 2;
    EXPECT_LT(countingheap::peakBytes() - before, band + tileRow + (8ll << 20));
    // The band's last pixel, (69999, 1039), is column 367, row 15 of its tile: (1101 + 75) % 251 =
    // 172.
    EXPECT_EQ(region.row(39)[Side - 1], pattern((Side - 1) % Tile, 1039 % Tile));
}

} // namespace
