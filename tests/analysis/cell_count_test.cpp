/*
 * Checks that a prepared picture is scanned into the right number of white regions and repainted
 * in the right colours, and that the colour generator is repeatable and evenly spread. Several
 * tests go through count, which prepares a copy of the picture, scans it with a freshly seeded
 * generator and hands back the painted pixels with the number. The frame and lines must be in the
 * picture before the scan, because they decide which white pixels belong together. Since a seed
 * fixes the colours, a second generator can be replayed beside the scan and compared draw by draw.
 */
#include "analysis/count/cell_count.h"
#include "tests/sketch.h"
#include "widest_vectors.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace isletrix;

namespace {

struct Counted {
    Picture work;
    std::int64_t cells;
};

// The picture is taken by value, so a caller can count the same source again: lines and colours
// land in this copy. The number is stored first because the return statement moves the picture
// away.
Counted count(Picture work, const Picture& lines, std::uint64_t seed = 1)
{
    prepareWorkPicture(work, lines);
    FillColorSource colors(seed);
    const std::int64_t cells = scanCells(work, colors);
    return {std::move(work), cells};
}

Counted count(const Picture& picture)
{
    return count(picture, blankLines(picture.width(), picture.height()));
}

// A row of `cells` single white pixels on grey, 3 pixels apart, framed.
Picture separateDots(int cells)
{
    // Dots sit at x = 2, 5, 8 and so on: 20 of them need a width of 62, with the last dot at 59
    // and the frame at 61. Row 1 is the only row the frame leaves free.
    Picture p(3 * cells + 2, 3, 0x808080);
    for (int i = 0; i < cells; ++i)
        p.setPixel(2 + 3 * i, 1, White);
    return p;
}

} // namespace

struct CountCase {
    const char* name;
    std::vector<std::string> picture;
    std::int64_t cells;
};

// Test listings name the case, not its bytes.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class CellCountShapes : public testing::TestWithParam<CountCase> {};

TEST_P(CellCountShapes, CountsFourConnectedWhiteRegionsInsideTheFrame)
{
    const CountCase& c = GetParam();
    const Counted result = count(fromSketch(c.picture));
    EXPECT_EQ(result.cells, c.cells);
    // Nothing is left white, and the outermost pixels are black.
    const Picture& w = result.work;
    for (int y = 0; y < w.height(); ++y)
        for (int x = 0; x < w.width(); ++x) {
            EXPECT_NE(w.pixel(x, y), White) << x << "," << y;
            if (x == 0 || y == 0 || x == w.width() - 1 || y == w.height() - 1) {
                EXPECT_EQ(w.pixel(x, y), Black) << x << "," << y;
            }
        }
}

// The frame is drawn before counting, which decides several numbers. In
// EdgeTouchingAreaCountedOnce it leaves columns 1 to 3 of rows 1 and 2, and the grey column 2
// parts them into 2 cells. A picture one pixel tall is all frame, so it has 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellCountShapes,
    testing::Values(
        CountCase{"NoWhite", {"ggg", "g#g", "ggg"}, 0},
        CountCase{"AllWhiteWithoutBorders", {".....", ".....", ".....", "....."}, 1},
        CountCase{"EdgeTouchingAreaCountedOnce", {"..g..", "..g..", "..g..", "..g.."}, 2},
        CountCase{"WhiteOnlyOnTheEdgeIsNoCell", {"...", ".g.", "..."}, 0},
        CountCase{"SinglePixel", {"ggg", "g.g", "ggg"}, 1},
        CountCase{"DiagonalCellsAreTwo", {"gggg", "g.gg", "gg.g", "gggg"}, 2},
        CountCase{"NearWhiteIsBorder", {"nnnnn", "n.n.n", "nnnnn"}, 2},
        CountCase{"OnlyNearWhite", {"nnn", "nnn", "nnn"}, 0},
        CountCase{"OnePixelTallPicture", {"....."}, 0},
        CountCase{"RowsOfCells", {"ggggggg", "g.g.g.g", "ggggggg", "g.g...g", "ggggggg"}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CellCount, EveryCellGetsOneColourNeitherBlackNorWhite)
{
    const Picture picture = fromSketch({"ggggggg", "g..g..g", "g..g..g", "ggggggg", "g.....g", "ggggggg"});
    const Counted result = count(picture);
    ASSERT_EQ(result.cells, 3);
    const Color a = result.work.pixel(1, 1), b = result.work.pixel(4, 1), c = result.work.pixel(1, 4);
    for (Color fill : {a, b, c}) {
        EXPECT_GE(fill, 1u);
        EXPECT_LE(fill, 0xFFFFFEu);
    }
    // The far corner of each cell must match the corner sampled above, so a fill that stopped part
    // of the way would show.
    EXPECT_EQ(result.work.pixel(2, 2), a);
    EXPECT_EQ(result.work.pixel(5, 2), b);
    EXPECT_EQ(result.work.pixel(5, 4), c);
    // Borders keep their colour.
    EXPECT_EQ(result.work.pixel(3, 1), 0x808080u);
}

TEST(CellCount, CellsAreNumberedColumnByColumn)
{
    // Cell A starts further down but further left than cell B: the column scan
    // meets A first, so A takes the first colour.
    const Picture picture = fromSketch({"ggggg", "ggg.g", "ggggg", "g.ggg", "ggggg"});
    const Counted result = count(picture, blankLines(5, 5), 42);
    // A second generator on the same seed replays the draws of the scan. The order of the two
    // next() calls is the order of the cells: a row scan would meet (3,1) before (1,3) and swap
    // the colours.
    FillColorSource colors(42);
    EXPECT_EQ(result.work.pixel(1, 3), colors.next());
    EXPECT_EQ(result.work.pixel(3, 1), colors.next());
}

TEST(CellCount, SameSeedSameColoursOtherSeedOtherColours)
{
    const Picture picture = separateDots(20);
    const Counted first = count(picture, blankLines(picture.width(), picture.height()), 5);
    const Counted again = count(picture, blankLines(picture.width(), picture.height()), 5);
    const Counted other = count(picture, blankLines(picture.width(), picture.height()), 6);
    EXPECT_EQ(first.cells, 20);
    EXPECT_EQ(other.cells, 20);
    EXPECT_TRUE(samePixels(first.work, again.work));
    EXPECT_FALSE(samePixels(first.work, other.work));
}

TEST(CellCount, ALineSplitsACell)
{
    Picture picture(20, 10, White);
    Picture lines = blankLines(20, 10);
    // Each count works on its own copy of the white picture, while the lines picture keeps what
    // was drawn: the second count sees one line, the third sees both. The end points lie one past
    // the last row and column, 10 and 20 against 9 and 19, so each line crosses the whole picture.
    EXPECT_EQ(count(picture, lines).cells, 1);
    lines.movePen(5, 0);
    lines.lineTo(12, 10); // diagonal steps still separate under 4-connectivity
    EXPECT_EQ(count(picture, lines).cells, 2);
    lines.movePen(0, 5);
    lines.lineTo(20, 5);
    EXPECT_EQ(count(picture, lines).cells, 4);
}

TEST(CellCount, FrameAndMergeUseTheLinesPictureSize)
{
    // The file grew since it was opened: the frame stays at the old size and
    // the lines reach only the area they cover.
    Picture work(6, 4, White);
    Picture lines = blankLines(4, 3);
    prepareWorkPicture(work, lines);
    EXPECT_EQ(work.pixel(3, 1), Black);  // right edge of the 4 x 3 frame
    EXPECT_EQ(work.pixel(1, 2), Black);  // bottom edge of the frame
    EXPECT_EQ(work.pixel(1, 1), White);
    EXPECT_EQ(work.pixel(5, 1), White);  // beyond the frame: untouched
    EXPECT_EQ(work.pixel(5, 3), White);
    EXPECT_EQ(work.pixel(0, 3), White);
}

TEST(CellCount, MergeKeepsColoursWhereLinesAreNotBlack)
{
    Picture work = fromSketch({"g.g", ".n.", "g.g"});
    // 0x010101 is as near to black as a grey can be and still must not count as a line: only exact
    // black is carried over. White at (1,0) also survives, so merging alone adds no frame.
    Picture lines(3, 3, 0x010101);
    lines.setPixel(1, 1, Black);
    lines.setPixel(0, 1, Black);
    mergeLines(work, lines);
    EXPECT_EQ(work.pixel(1, 1), Black);
    EXPECT_EQ(work.pixel(0, 1), Black);
    EXPECT_EQ(work.pixel(0, 0), 0x808080u);
    EXPECT_EQ(work.pixel(1, 0), White);
}

TEST(CellCount, ProgressAfterFirstFiftyAndEveryHundredth)
{
    const Picture picture = separateDots(250);
    std::vector<std::int64_t> calls;
    std::map<std::int64_t, int> whiteAtCall;
    Picture work = picture;
    prepareWorkPicture(work, blankLines(work.width(), work.height()));
    FillColorSource colors(3);
    // The callback runs after the n-th cell has been painted, so call 1 already sees 249 white
    // dots out of 250.
    const std::int64_t cells = scanCells(work, colors, [&](std::int64_t n, const ProgressView& view) {
        const Picture& state = view.picture();
        calls.push_back(n);
        int white = 0;
        for (int i = 0; i < 250; ++i)
            white += state.pixel(2 + 3 * i, 1) == White;
        whiteAtCall[n] = white;
    });
    EXPECT_EQ(cells, 250);
    // Past 50 only multiples of 100 are reported, so neither 150 nor the final 250 appears and
    // there are 52 calls.
    std::vector<std::int64_t> expected;
    for (int n = 1; n <= 50; ++n)
        expected.push_back(n);
    expected.push_back(100);
    expected.push_back(200);
    EXPECT_EQ(calls, expected);
    // At each call exactly the cells found so far are coloured.
    EXPECT_EQ(whiteAtCall[1], 249);
    EXPECT_EQ(whiteAtCall[50], 200);
    EXPECT_EQ(whiteAtCall[200], 50);
}

TEST(CellCount, AreaLimitAcceptsExactly800x600)
{
    struct Size {
        std::int64_t w, h;
        bool refused;
    };
    // The product of the sides is what counts, not each side: 480000 x 1 passes just as 800 x 600
    // does, and one pixel more is refused. 70000 x 70000 is 4,900,000,000, which does not fit in
    // 32 bits.
    for (Size s : {Size{800, 600, false}, Size{600, 800, false}, Size{801, 600, true}, Size{600, 801, true},
                   Size{480000, 1, false}, Size{480001, 1, true}, Size{0, 0, false}, Size{70000, 70000, true}})
        EXPECT_EQ(exceedsAreaLimit(s.w, s.h), s.refused) << s.w << " x " << s.h;
}

TEST(CellCount, Texts)
{
    EXPECT_EQ(resultText(37), "Quantity of cells is 37");
    EXPECT_EQ(resultText(0), "Quantity of cells is 0");
    EXPECT_EQ(TooBigText, "Extention of picture is to big");
}

TEST(FillColors, StayBetweenBlackAndWhiteAndSpread)
{
    FillColorSource colors(99);
    std::set<Color> seen;
    Color lowest = 0xFFFFFF, highest = 0;
    for (int i = 0; i < 100000; ++i) {
        const Color c = colors.next();
        ASSERT_GE(c, 1u);
        ASSERT_LE(c, 0xFFFFFEu);
        lowest = std::min(lowest, c);
        highest = std::max(highest, c);
        seen.insert(c);
    }
    // Repeats are expected: 100000 draws from about 16.7 million colours give some 300 of them, so
    // about 99700 distinct ones. The two bounds below each cut off 8192 colours at an end of the
    // range, where about 49 draws should fall.
    EXPECT_GT(seen.size(), 99000u);
    EXPECT_LT(lowest, 0x002000u);
    EXPECT_GT(highest, 0xFFE000u);
    EXPECT_NE(FillColorSource(1).next(), FillColorSource(2).next());
}

// Drawing in bulk must give the draws one by one, the rare redraw included:
// seed 246755 draws its fifteenth colour again, so the runs below cross it
// in blocks of every size and alignment.
TEST(FillColors, BulkDrawsAndSkipsEqualDrawsOneByOne)
{
    constexpr std::uint64_t Seed = 246755;
    constexpr std::size_t Redrawn = 14;
    // Guards the choice of seed. If the hash or the counter's steps change, this seed may no
    // longer meet a redraw, and the comparisons below would pass without testing one.
    ASSERT_GE(FillColorSource::hash(FillColorSource(Seed).counterAhead(Redrawn)), FillColorSource::RedrawFrom);

    FillColorSource single(Seed);
    std::vector<Color> expected(5000);
    for (Color& c : expected)
        c = single.next();

    for (const VectorIsa isa : EveryVectorIsa) {
        SCOPED_TRACE(int(isa));
        const WidestVectors limit(isa);
        // Block sizes that do not divide 4999 leave a shorter last block: 7 leaves 1 and 4099
        // leaves 900, hence the min in the loop. The last size draws everything in one go.
        for (const std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(1024), std::size_t(4099),
                                        expected.size() - 1}) {
            SCOPED_TRACE(chunk);
            FillColorSource bulk(Seed);
            std::vector<Color> drawn(expected.size() - 1);
            for (std::size_t done = 0; done < drawn.size(); done += chunk)
                bulk.draw(drawn.data() + done, std::min(chunk, drawn.size() - done));
            EXPECT_EQ(drawn, std::vector<Color>(expected.begin(), expected.end() - 1));
            // A single draw carries on where the bulk ones stopped.
            EXPECT_EQ(bulk.next(), expected.back());
        }
    }

    // Skipping counts finished colours, so passing over the redrawn one with 15 must still land on
    // the sixteenth. ahead(0) only peeks, since next() has to give the same colour afterwards.
    for (const std::size_t at : {std::size_t(0), Redrawn - 1, Redrawn, Redrawn + 1, std::size_t(4321)}) {
        FillColorSource skipped(Seed);
        skipped.skip(at);
        EXPECT_EQ(skipped.ahead(0), expected[at]) << at;
        EXPECT_EQ(skipped.next(), expected[at]) << at;
    }
}

// Uniform over the range: each channel's byte takes every value about
// equally often (a stuck or biased bit in the hash shows here).
TEST(FillColors, EveryChannelIsEvenlySpread)
{
    constexpr int Draws = 1 << 20;
    FillColorSource colors(5);
    std::vector<int> counts(3 * 256);
    for (int i = 0; i < Draws; ++i) {
        const Color c = colors.next();
        // Each channel owns 256 counters in a row, so value 5 of channel 1 is counted at 261. The
        // tolerance of 400 below is over six times the usual spread of 64, which leaves room for
        // chance across 768 counters.
        for (int channel = 0; channel < 3; ++channel)
            ++counts[std::size_t(channel * 256 + int((c >> (8 * channel)) & 0xFF))];
    }
    const int expected = Draws / 256; // 4096, give or take 64
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_NEAR(counts[i], expected, 400) << "channel " << i / 256 << " value " << i % 256;
}
