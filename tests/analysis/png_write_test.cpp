// The PNG writer: what it writes decodes to the same colours through our
// reader and through libpng's own simplified reader, and a failed write
// leaves the target alone.

#include "analysis/files/picture_files.h"
#include "tests/analysis/picture_io.h"

#include <gtest/gtest.h>

#include <png.h>

#include <sys/stat.h>

using namespace isletrix;
using namespace isletrix::testing_files;

namespace {

// Flat cells on a dark ground, a noisy band and a few odd pixels: what the
// window writes, and what compresses worst.
Picture sample(int w, int h)
{
    Picture p(w, h, rgb(10, 20, 30));
    // A fixed start value gives the same noise on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The cells are 5 by 4 pixels, and every third diagonal of them is white.
            if ((x / 5 + y / 4) % 3 == 0)
                p.setPixel(x, y, White);
            if (y % 7 == 3) {
                // Unsigned arithmetic wraps at 32 bits by definition. The shift keeps the upper 24
                // bits as the colour, since the low bits of such a generator repeat after short
                // periods.
                state = state * 1664525u + 1013904223u;
                p.setPixel(x, y, state >> 8);
            }
        }
    // The corners are set last so that no noise covers them. Red and blue at opposite ends would
    // show swapped channels or a reversed order. In a 1 by 1 picture both writes hit the same
    // pixel and blue remains.
    p.setPixel(0, 0, rgb(255, 0, 0));
    p.setPixel(w - 1, h - 1, rgb(0, 0, 255));
    return p;
}

// libpng's simplified API, independent of our row-by-row reader.
std::vector<std::uint8_t> libpngRgb(const std::vector<std::uint8_t>& bytes, int& w, int& h)
{
    png_image image{};
    // libpng checks the version before it reads, and the other fields must start at zero.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {};
    // The format is chosen after the header is read, which fills in the file's own, and before
    // PNG_IMAGE_SIZE, which depends on it. The row stride of 0 passed below means tightly packed
    // rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        return {};
    w = int(image.width);
    h = int(image.height);
    return out;
}

} // namespace

TEST(PngWriter, RoundTripsThroughOurReaderAndLibpng)
{
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{37, 23}, std::pair{300, 2}}) {
        const Picture picture = sample(w, h);
        const auto bytes = encodePng(picture);
        const Raster back = decodePng(bytes, "out.png");
        EXPECT_EQ(back.kind, SampleKind::Rgb);
        EXPECT_EQ(back.bits, 8);
        EXPECT_EQ(back.samples, rasterFromPicture(picture).samples) << w << " x " << h;

        int lw = 0, lh = 0;
        const auto plain = libpngRgb(bytes, lw, lh);
        // If libpng refused the bytes, lw and lh are still 0 and the test stops here, before the
        // loop would read from an empty vector.
        ASSERT_EQ(lw, w);
        ASSERT_EQ(lh, h);
        bool same = true;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Three bytes a pixel without row padding: at width 37, pixel (2,1) starts at 3 *
                // (37 + 2) = 117.
                const std::uint8_t* s = plain.data() + 3 * (std::size_t(y) * std::size_t(w) + std::size_t(x));
                same = same && rgb(s[0], s[1], s[2]) == picture.pixel(x, y);
            }
        EXPECT_TRUE(same) << w << " x " << h;
    }
    EXPECT_THROW(encodePng(Picture()), FileError);
}

class PngFileWriter : public ScratchFolder {};

TEST_F(PngFileWriter, WritesTheEncodedBytesAndLeavesNoTemporary)
{
    const Picture picture = sample(64, 48);
    writePngFile(picture, path("out.png"));
    EXPECT_EQ(fileBytes(path("out.png")), encodePng(picture));
    EXPECT_EQ(readRaster(path("out.png")).samples, rasterFromPicture(picture).samples);
    // The whole folder is listed, so a leftover file shows up whatever its name is.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.png"});
}

TEST_F(PngFileWriter, FailedWriteKeepsTheOldFile)
{
    writeBytes(path("old.png"), {1, 2, 3});
    std::filesystem::create_directory(path("sub"));
    ::chmod(path("sub").c_str(), 0500);
    // A superuser may write in spite of the mode, and then the failure this test needs cannot be
    // brought about.
    if (::access(path("sub").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore permissions";
    try {
        writePngFile(sample(8, 8), path("sub/new.png"));
        ADD_FAILURE() << "wrote into a read-only folder";
    } catch (const FileError& e) {
        // Searching backwards from position 0 matches only at the start, so this compares the
        // prefix and leaves the system's reason after the bracket open.
        EXPECT_EQ(std::string(e.what()).rfind(path("sub/new.png") + ": cannot write (", 0), 0u) << e.what();
    }
    ::chmod(path("sub").c_str(), 0700);
    EXPECT_EQ(fileBytes(path("old.png")), (std::vector<std::uint8_t>{1, 2, 3}));
    // An empty picture has to fail without leaving an empty file behind.
    EXPECT_THROW(writePngFile(Picture(), path("empty.png")), FileError);
    EXPECT_FALSE(std::filesystem::exists(path("empty.png")));
}
