// Files written by ImageMagick (see scripts/make_bmp_fixtures.sh): every
// variant decodes to the same colours as its 24-bit source and counts the
// same 12 cells.

#include "analysis/files/bmp.h"
#include "analysis/count/cell_count.h"

#include <gtest/gtest.h>

#include <string>

using namespace isletrix;

namespace {

struct MadeElsewhere {
    const char* file;
    const char* sameColoursAs; // nullptr: the depth cannot keep every colour
};

// GoogleTest finds this overload through the argument's type; without it a failing parameter would
// be shown as raw bytes.
void PrintTo(const MadeElsewhere& c, std::ostream* out) { *out << c.file; }

std::string fixture(const std::string& name)
{
    return std::string(ISLETRIX_TEST_DATA_DIR) + "/bmp/" + name;
}

// Takes the picture by value, so framing and scanning work on a copy and the caller's pixels stay
// as decoded.
std::int64_t countOf(Picture work)
{
    frameWorkPicture(work, work.width(), work.height());
    FillColorSource colors(1);
    return scanCells(work, colors);
}

} // namespace

class BmpMadeElsewhere : public testing::TestWithParam<MadeElsewhere> {};

TEST_P(BmpMadeElsewhere, DecodesExactlyAndCountsTwelveCells)
{
    const MadeElsewhere& c = GetParam();
    const Picture picture = readBmpFile(fixture(c.file));
    ASSERT_EQ(picture.width(), 161);
    ASSERT_EQ(picture.height(), 121);
    if (c.sameColoursAs) {
        EXPECT_TRUE(samePixels(picture, readBmpFile(fixture(c.sameColoursAs))));
    }
    // A point inside a cell must read exactly white and the corner must not, so a depth that
    // shifts white fails here before the count does.
    EXPECT_EQ(picture.pixel(20, 20), White);
    EXPECT_NE(picture.pixel(0, 0), White);
    EXPECT_EQ(countOf(picture), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpMadeElsewhere,
    testing::Values(MadeElsewhere{"rgb24.bmp", nullptr},
                    MadeElsewhere{"rgb24-topdown.bmp", "rgb24.bmp"},
                    MadeElsewhere{"os2-rgb24.bmp", "rgb24.bmp"},
                    MadeElsewhere{"pal8.bmp", "rgb24.bmp"},
                    MadeElsewhere{"rle8.bmp", "rgb24.bmp"},
                    MadeElsewhere{"argb32-v5.bmp", "rgb24.bmp"},
                    MadeElsewhere{"pal4.bmp", "c12-rgb24.bmp"},
                    MadeElsewhere{"mono1.bmp", nullptr},
                    MadeElsewhere{"rgb565.bmp", nullptr},
                    MadeElsewhere{"rgb555.bmp", nullptr}),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in parameter names, so the extension
        // is cut and dashes replaced: "rgb24-topdown.bmp" becomes "rgb24_topdown". Two files
        // differing only in extension would clash.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(BmpMadeElsewhere, TopRowComesFirst)
{
    // The source's top-left and bottom-left border colours.
    const Picture picture = readBmpFile(fixture("rgb24.bmp"));
    EXPECT_EQ(picture.pixel(0, 0), rgb(0, 0, 40));
    // The picture is 121 rows high, so row 120 is the last; a decoder that left bottom-up rows
    // unflipped would swap these two colours.
    EXPECT_EQ(picture.pixel(0, 120), rgb(29, 107, 61));
}

TEST(BmpMadeElsewhere, SixteenBitKeepsBordersApartFromWhite)
{
    // 5-bit channels widened to 8: nothing but white reads as white.
    const Picture wide = readBmpFile(fixture("rgb24.bmp"));
    const Picture narrow = readBmpFile(fixture("rgb565.bmp"));
    // Compares whiteness rather than colours, which 565 cannot keep. ASSERT stops at the first
    // mismatch instead of reporting up to 161 x 121 pixels.
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            ASSERT_EQ(wide.pixel(x, y) == White, narrow.pixel(x, y) == White) << x << "," << y;
}
