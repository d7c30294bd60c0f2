/*
 * Checks RegionFill by painting pictures and comparing both the count it returns and the pixels it
 * leaves. Small shapes are drawn as text rows: fromSketch turns them into a Picture, the fill
 * runs, and sketch turns the result back, so a failure prints as a readable drawing. Larger
 * pictures are checked against arithmetic or a count of white pixels. Random noise is checked
 * against referenceFill, a slower walk written separately from the code under test.
 */
#include "analysis/count/region_fill.h"

#include "tests/sketch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace isletrix;

namespace {

constexpr Color Paint = 0x00AA11;

// '.' white, '#' black, '*' painted, '?' other.
std::vector<std::string> sketch(const Picture& p)
{
    std::vector<std::string> rows;
    for (int y = 0; y < p.height(); ++y) {
        std::string row;
        for (int x = 0; x < p.width(); ++x) {
            const Color c = p.pixel(x, y);
            row += c == White ? '.' : c == Black ? '#' : c == Paint ? '*' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// The region by the book: a breadth-first walk over 4-neighbours.
Picture referenceFill(Picture p, Point seed, Color paint)
{
    // The walk spreads only through White, so a seed on another colour leaves the picture as it
    // was. The paint must not be White, or painted pixels would be queued again without end.
    if (p.pixel(seed.X, seed.Y) != White)
        return p;
    std::vector<Point> queue{seed};
    p.setPixel(seed.X, seed.Y, paint);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // A copy, not a reference: push_back below may move the queue's storage while q is still
        // in use.
        const Point q = queue[i];
        const Point next[] = {{q.X + 1, q.Y}, {q.X - 1, q.Y}, {q.X, q.Y + 1}, {q.X, q.Y - 1}};
        for (Point n : next)
            if (p.pixel(n.X, n.Y) == White) {
                // Painted when queued, not when taken out, so a pixel reachable from two
                // neighbours enters the queue once.
                p.setPixel(n.X, n.Y, paint);
                queue.push_back(n);
            }
    }
    return p;
}

} // namespace

struct ShapeCase {
    const char* name;
    std::vector<std::string> picture;
    Point seed;
    std::vector<std::string> expected;
    // Must equal the number of '*' in expected; the spiral, for one, has 6 + 1 + 4 + 2 + 5 = 18.
    std::size_t painted;
};

// Test listings name the case, not its bytes.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class RegionFillShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(RegionFillShapes, PaintsExactlyTheSeedsRegion)
{
    const ShapeCase& c = GetParam();
    Picture p = fromSketch(c.picture);
    RegionFill fill;
    EXPECT_EQ(fill.StartFill(p, c.seed, Paint), c.painted);
    EXPECT_EQ(sketch(p), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionFillShapes,
    testing::Values(
        ShapeCase{"WalledInSeed",
                  {"#####", "#.#.#", "##.##", "#.#.#", "#####"}, {2, 2},
                  {"#####", "#.#.#", "##*##", "#.#.#", "#####"}, 1},
        ShapeCase{"DiagonalTouchIsTwoRegions",
                  {"..##", "..##", "##..", "##.."}, {0, 0},
                  {"**##", "**##", "##..", "##.."}, 4},
        ShapeCase{"StopsAtDiagonalLine",
                  {"#....", ".#...", "..#..", "...#.", "....#"}, {4, 0},
                  {"#****", ".#***", "..#**", "...#*", "....#"}, 10},
        ShapeCase{"Spiral",
                  {"#######", "......#", "#####.#", "#...#.#", "#.###.#", "#.....#", "#######"}, {0, 1},
                  {"#######", "******#", "#####*#", "#***#*#", "#*###*#", "#*****#", "#######"}, 18},
        ShapeCase{"ReachesEveryEdgeWithoutFrame",
                  {"...", ".?.", "..."}, {1, 0},
                  {"***", "*?*", "***"}, 8},
        ShapeCase{"UTurnsBackIntoEarlierRows",
                  {".#.#.", ".#.#.", ".....", "#####"}, {2, 0},
                  {"*#*#*", "*#*#*", "*****", "#####"}, 11},
        ShapeCase{"SeedNotWhitePaintsNothing",
                  {"..", ".?"}, {1, 1},
                  {"..", ".?"}, 0},
        ShapeCase{"SeedOutsidePaintsNothing",
                  {"..", ".."}, {2, 0},
                  {"..", ".."}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionFill, PaintsAWholeBlankInteriorOf800x600)
{
    Picture p(800, 600, White);
    p.frame(800, 600);
    RegionFill fill;
    // The one-pixel black frame takes a column or row from each side, leaving 798 by 598 pixels,
    // with {1, 1} as the top left one.
    EXPECT_EQ(fill.StartFill(p, {1, 1}, Paint), 798u * 598u);
    for (int y = 1; y < 599; ++y)
        for (int x = 1; x < 799; ++x)
            ASSERT_EQ(p.pixel(x, y), Paint) << x << "," << y;
    EXPECT_EQ(p.pixel(0, 300), Black);
    EXPECT_EQ(p.pixel(799, 599), Black);
}

TEST(RegionFill, SnakeCorridorIsPaintedWhole)
{
    // A one-pixel corridor that turns at every other row: the deepest case for
    // a fill that follows the path pixel by pixel.
    const int w = 401, h = 401;
    Picture p(w, h, Black);
    for (int y = 1; y < h - 1; y += 2) {
        for (int x = 1; x < w - 1; ++x)
            p.setPixel(x, y, White);
        // Opens the gap to the next corridor at alternating ends: y = 1 opens x = 399, y = 3 opens
        // x = 1.
        p.setPixel((y / 2) % 2 == 0 ? w - 2 : 1, y + 1, White);
    }
    // The last corridor, y = 399, has also opened a gap at (1, 400), in the bottom border.
    // Blackening both possible places closes it again, so each gap left joins two corridors.
    p.setPixel(1, h - 1, Black);
    p.setPixel(w - 2, h - 1, Black);
    std::size_t white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            white += p.pixel(x, y) == White;
    RegionFill fill;
    EXPECT_EQ(fill.StartFill(p, {1, 1}, Paint), white);
}

TEST(RegionFill, MatchesBreadthFirstReferenceOnNoise)
{
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int density : {30, 45, 55, 70}) {
        Picture p(61, 47);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                p.setPixel(x, y, int(random() % 100) < density ? White : Black);
        RegionFill fill;
        // The fills pile up on one picture through one RegionFill, so state left over from an
        // earlier fill would show. Later seeds may also land on painted or black pixels, where
        // nothing may change.
        for (int i = 0; i < 20; ++i) {
            const Point seed{int(random() % 61), int(random() % 47)};
            const Color paint = 0x010101 * Color(i + 1);
            // Has to be worked out before StartFill changes p.
            const Picture expected = referenceFill(p, seed, paint);
            fill.StartFill(p, seed, paint);
            ASSERT_TRUE(samePixels(p, expected)) << "density " << density << " seed " << seed.X << "," << seed.Y;
        }
    }
}
