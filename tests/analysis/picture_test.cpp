/*
 * Checks a Picture's pixel access, resizing, frames and lines on pictures a few pixels wide. Each
 * test draws into a fresh Picture, and most turn the result into rows of text with sketch, so that
 * the expected picture can be read in the source. Frames run as named cases through one
 * parameterised test, while lines also depend on the pen position that movePen and the previous
 * lineTo leave behind.
 */
#include "analysis/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace isletrix;

namespace {

// Renders a picture as rows of '#' (black), '.' (white) and '?' (anything else).
std::vector<std::string> sketch(const Picture& p)
{
    std::vector<std::string> rows;
    for (int y = 0; y < p.height(); ++y) {
        std::string row;
        for (int x = 0; x < p.width(); ++x)
            row += p.pixel(x, y) == Black ? '#' : p.pixel(x, y) == White ? '.' : '?';
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(PicturePixels, ReadsOutsideYieldTheInvalidColour)
{
    Picture p(4, 3, Black);
    // For a picture 4 wide and 3 high the first columns and rows outside are 4 and 3. The two
    // extreme values would overflow an index worked out before the range check.
    const Point outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-1, -1}, {4, 3}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (Point pt : outside) {
        EXPECT_EQ(p.pixel(pt.X, pt.Y), InvalidColor) << pt.X << "," << pt.Y;
        EXPECT_NE(p.pixel(pt.X, pt.Y), Black);
        EXPECT_NE(p.pixel(pt.X, pt.Y), White);
    }
    EXPECT_EQ(Picture().pixel(0, 0), InvalidColor);
}

TEST(PicturePixels, WritesAreExactAndIgnoredOutside)
{
    Picture p(3, 3, White);
    // This colour is close to white but not equal to it, so sketch must show '?' and the exact
    // value is compared as well.
    p.setPixel(1, 1, 0xFEFFFF);
    p.setPixel(-1, 1, Black);
    p.setPixel(3, 1, Black);
    p.setPixel(1, 3, Black);
    EXPECT_EQ(p.pixel(1, 1), 0xFEFFFFu);
    EXPECT_EQ(sketch(p), (std::vector<std::string>{"...", ".?.", "..."}));
}

TEST(PicturePixels, ResizeKeepsTheOverlapAndAddsWhite)
{
    Picture p(2, 2, Black);
    // The surviving row keeps its two black pixels, the third column is new and white, and the
    // second row is dropped.
    p.setSize(3, 1);
    EXPECT_EQ(sketch(p), (std::vector<std::string>{"##."}));
    // A negative width leaves an empty picture even though the height is valid.
    p.setSize(-5, 4);
    EXPECT_TRUE(p.isEmpty());
}

struct FrameCase {
    const char* name;
    int width, height;   // picture
    int w, h;            // frame rectangle
    BrushStyle brush;
    std::vector<std::string> expected;
};

// Test listings name the case, not its bytes.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class PictureFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(PictureFrame, DrawsOutlineAndBrushInside)
{
    const FrameCase& c = GetParam();
    // The ground is neither black nor white, so a '?' in the sketch marks a pixel the frame did
    // not touch.
    Picture p(c.width, c.height, 0x123456);
    p.setPenColor(Black);
    p.setBrushColor(White);
    p.setBrushStyle(c.brush);
    p.frame(c.w, c.h);
    EXPECT_EQ(sketch(p), c.expected);
}

// A 3 by 2 frame has no inside, as both its rows are outline. A 5 by 5 frame on a 3 by 3 picture
// has its right and bottom edges at column 4 and row 4, outside, so only the top and left edges
// and the brush show.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureFrame,
    testing::Values(
        FrameCase{"SolidFillsInside", 4, 4, 4, 4, BrushStyle::Solid, {"####", "#..#", "#..#", "####"}},
        FrameCase{"ClearKeepsInside", 4, 3, 4, 3, BrushStyle::Clear, {"####", "#??#", "####"}},
        FrameCase{"SmallerThanPicture", 4, 3, 3, 2, BrushStyle::Clear, {"###?", "###?", "????"}},
        FrameCase{"LargerIsClipped", 3, 3, 5, 5, BrushStyle::Solid, {"###", "#..", "#.."}},
        FrameCase{"OnePixelWide", 1, 3, 1, 3, BrushStyle::Solid, {"#", "#", "#"}},
        FrameCase{"EmptyRectangleDrawsNothing", 2, 2, 0, 2, BrushStyle::Solid, {"??", "??"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureLines, LeaveOutTheEndPixelAndMoveThePen)
{
    Picture p(5, 3, White);
    p.movePen(0, 1);
    p.lineTo(4, 1);
    EXPECT_EQ(sketch(p), (std::vector<std::string>{".....", "####.", "....."}));
    EXPECT_EQ(p.penPosition(), (Point{4, 1}));
}

TEST(PictureLines, ToThePenPositionDrawsNothing)
{
    Picture p(3, 3, White);
    p.movePen(1, 1);
    p.lineTo(1, 1);
    EXPECT_EQ(sketch(p), (std::vector<std::string>{"...", "...", "..."}));
}

TEST(PictureLines, ConsecutiveSegmentsJoinAndStayEightConnected)
{
    Picture p(7, 7, White);
    p.movePen(0, 0);
    // Six steps in x draw six pixels and leave out (6,3). The next line starts there and draws
    // four, and the repeated last call draws none, so (2,6) stays white.
    p.lineTo(6, 3);
    p.lineTo(2, 6);
    p.lineTo(2, 6);
    // Every drawn pixel but the first has a drawn 8-neighbour, and the start and
    // the joints are drawn; only the last end point stays white.
    EXPECT_EQ(p.pixel(0, 0), Black);
    EXPECT_EQ(p.pixel(6, 3), Black);
    EXPECT_EQ(p.pixel(2, 6), White);
    int drawn = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            if (p.pixel(x, y) != Black)
                continue;
            ++drawn;
            bool hasNeighbour = false;
            // Neighbours beyond the edge read as InvalidColor, which is not black, so this loop
            // needs no range check.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && p.pixel(x + dx, y + dy) == Black)
                        hasNeighbour = true;
            EXPECT_TRUE(hasNeighbour) << x << "," << y;
        }
    // An 8-connected path needs one pixel per step along the longer axis.
    EXPECT_EQ(drawn, 6 + 4);
}

TEST(PictureLines, AreClippedAtTheEdges)
{
    Picture p(4, 3, White);
    p.movePen(-3, 1);
    p.lineTo(9, 1);
    EXPECT_EQ(sketch(p), (std::vector<std::string>{"....", "####", "...."}));
    // The second line crosses the first, and the pixel they share stays black.
    p.movePen(2, -10);
    p.lineTo(2, 10);
    EXPECT_EQ(sketch(p), (std::vector<std::string>{"..#.", "####", "..#."}));
}
