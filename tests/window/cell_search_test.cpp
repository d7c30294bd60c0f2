// Search's measurements and filter without a window: the colours against the
// plain count, repainting on a new filter, lines drawn since, outlines.
#include "five_cells.h"
#include "editing/cell_search.h"
#include "editing/picture_document.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/measure_cells.h"
#include "tests/sketch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace isletrix;

namespace {

// Search and the reference counts must start from this same number: the cells' colours are drawn
// from it, and the tests compare whole pictures pixel for pixel.
constexpr std::uint64_t Seed = 12345;

class SearchTest : public ::testing::Test {
protected:
    // Goes through a real file because the reference counts read the picture again from path. A
    // second call in the same test would overwrite p.bmp.
    void open(const Picture& picture)
    {
        path = dir.filePath(QStringLiteral("p.bmp")).toStdString();
        writeBmpFile(picture, path);
        document.open(path);
    }
    // A failed ASSERT here returns from this helper alone; the calling test runs on and is still
    // marked as failed.
    void count() { ASSERT_EQ(search.run(document, {}), SearchOutcome::Counted); }
    // What the count has always painted: the plain scan of the work picture.
    Picture plainCount() const
    {
        // Reads the file afresh and puts on the lines the document holds at the moment of the
        // call. The result matches a finished count only as long as no line has been drawn or
        // undone since.
        Picture work = readCountInput(path, 0, std::nullopt);
        prepareWorkPicture(work, document.LinesBitmap());
        FillColorSource colors(Seed);
        scanCells(work, colors);
        return work;
    }

    // Declared first, so destroyed last: the folder goes away after the document and the search
    // that worked on its file.
    QTemporaryDir dir;
    std::string path;
    PictureDocument document;
    // The seed comes from a callable that gives the same value at each call, so counting again
    // repeats the colours.
    CellSearch search{[] { return Seed; }};
};

} // namespace

TEST_F(SearchTest, WithoutAFilterEveryPixelIsAsThePlainCountPaintsIt)
{
    // Enough cells that some colour could be the grey by chance is out of
    // reach; the count's own colours are what must not change.
    Picture p = fiveCells();
    // Five columns (28, 30, ... 36) by thirteen rows (2, 4, ... 26) of single pixels. The black
    // pixel between neighbours keeps them apart, which makes 65 cells besides the first five.
    for (int x = 28; x < 38; x += 2)
        for (int y = 2; y < 28; y += 2)
            p.setPixel(x, y, White);
    open(p);
    count();
    EXPECT_TRUE(samePixels(document.display(), plainCount()));
    EXPECT_EQ(search.CellCount(), 5 + 5 * 13);
    EXPECT_EQ(search.LeftOut(), 0);

    // A filter that leaves cells out, then none again: back to the same.
    CellFilter filter;
    // Leaves out the 65 dots and the one-pixel square, so the display has to differ from the plain
    // count before the filter is taken off again.
    filter.minArea = 4;
    EXPECT_TRUE(search.setFilter(document, filter));
    EXPECT_FALSE(samePixels(document.display(), plainCount()));
    EXPECT_TRUE(search.setFilter(document, {}));
    EXPECT_TRUE(samePixels(document.display(), plainCount()));
    EXPECT_TRUE(samePixels(search.WorkBitmap(), plainCount()));
}

TEST_F(SearchTest, TheTableIsTheMeasurementOfTheWorkPicture)
{
    open(fiveCells());
    document.press({20, 0});
    document.move({20, 29}); // through nothing: no cell changes
    document.press({12, 0});
    document.move({12, 29}); // splits nothing either: the 2 x 2 square is at 10-11
    document.release();
    count();
    Picture work = readCountInput(path, 0, std::nullopt);
    prepareWorkPicture(work, document.LinesBitmap());
    const std::vector<CellRecord> expected = measureCells(work).records();
    const std::vector<CellRecord> got = search.counted().table().records();
    // The sizes have to agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(std::tie(got[i].number, got[i].area, got[i].xMin, got[i].yMin, got[i].xMax, got[i].yMax,
                           got[i].perimeter, got[i].touchesFrame),
                  std::tie(expected[i].number, expected[i].area, expected[i].xMin, expected[i].yMin,
                           expected[i].xMax, expected[i].yMax, expected[i].perimeter, expected[i].touchesFrame));
    }
    EXPECT_FALSE(search.counted().table().hasIntensity()) << "a black and white picture has none";
    EXPECT_EQ(search.counted().cellAt(16, 6), 4);
    // Number 0 stands for no cell, both on the ground and outside the picture, so a caller may ask
    // for a neighbour beyond the frame without checking the range first.
    EXPECT_EQ(search.counted().cellAt(0, 0), 0);
    EXPECT_EQ(search.counted().cellAt(-1, 5), 0);
}

TEST_F(SearchTest, AFilterChangeRepaintsUnderLinesDrawnSinceAndLeavesThemOn)
{
    open(fiveCells());
    count();
    // Taken before the line is drawn. The last check compares it with pixel (24, 6), which belongs
    // to the same square and so has the same fill colour.
    const Color drawn = document.display().pixel(23, 6);
    // A line across the 4 x 4 square after the count.
    document.press({24, 3});
    document.move({24, 12});
    document.release();
    ASSERT_EQ(document.display().pixel(24, 6), Black);

    CellFilter filter;
    filter.maxArea = 9;
    EXPECT_TRUE(search.setFilter(document, filter));
    EXPECT_EQ(document.display().pixel(23, 6), DroppedGrey);
    EXPECT_EQ(document.display().pixel(24, 6), Black) << "the line stays on top";
    EXPECT_NE(document.display().pixel(16, 6), DroppedGrey);
    // The filter judges the cells as they were counted. The line would split the square of 16 into
    // 8 and 4, which both pass a maximum of 9; one cell left out shows that the 16 was what got
    // compared.
    EXPECT_EQ(search.CellCount(), 4);
    EXPECT_EQ(search.LeftOut(), 1);

    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.display().pixel(24, 6), DroppedGrey) << "under the line: the new colour";
    EXPECT_TRUE(search.setFilter(document, {}));
    EXPECT_EQ(document.display().pixel(24, 6), drawn);
}

TEST_F(SearchTest, AFilterSetBeforeTheCountPaintsAsTheMeasuringCount)
{
    open(fiveCells());
    struct Case {
        CellFilter filter;
        std::int64_t kept;
    };
    // The areas are 6, 1, 4, 9 and 16, and the 6 touches the edge. Both limits are inclusive: a
    // minimum of 4 keeps four cells and 5 keeps three; a maximum of 9 keeps four and 8 keeps
    // three. The last case keeps just the 4 and the 9.
    const Case cases[] = {
        {{4, std::nullopt, false}, 4},
        {{5, std::nullopt, false}, 3},
        {{std::nullopt, 9, false}, 4},
        {{std::nullopt, 8, false}, 3},
        {{std::nullopt, std::nullopt, true}, 4},
        {{4, 9, true}, 2},
    };
    for (const Case& c : cases) {
        search.setFilter(document, c.filter);
        count();
        // The measuring count of the analysis library, same seed and filter.
        Picture expected = readCountInput(path, 0, std::nullopt);
        prepareWorkPicture(expected, document.LinesBitmap());
        // A new source for each case, since the sequence of colours has to begin at the seed again
        // for the pictures to match.
        FillColorSource colors(Seed);
        const MeasuredCount measured = scanAndMeasureCells(expected, colors, {c.filter, {}});
        EXPECT_EQ(search.CellCount(), measured.kept);
        EXPECT_EQ(search.CellCount(), c.kept);
        EXPECT_EQ(search.LeftOut(), 5 - c.kept);
        EXPECT_TRUE(samePixels(document.display(), expected));
    }
}

TEST_F(SearchTest, ADisplayReplacedSinceTheCountIsNotRepainted)
{
    open(fiveCells());
    count();
    // Puts another picture in place of the count's. From here a repaint would overwrite something
    // the count did not paint, so setFilter has to report false and leave the display alone.
    document.showOpened();
    const Picture opened = document.display();
    CellFilter filter;
    filter.minArea = 100;
    EXPECT_FALSE(search.setFilter(document, filter));
    EXPECT_TRUE(samePixels(document.display(), opened));
    EXPECT_EQ(search.CellCount(), 0) << "the count's result follows the filter all the same";
}

TEST_F(SearchTest, GreyPicturesAreMeasuredOnTheirLuma)
{
    // Pure white cells on a grey ground: the ground has a luma of its own,
    // but a cell's pixels are all white.
    Picture p = fiveCells();
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.pixel(x, y) == Black)
                p.setPixel(x, y, rgb(90, 60, 30));
    p.setPixel(5, 5, White);
    open(p);
    count();
    ASSERT_TRUE(search.counted().table().hasIntensity());
    Picture work = readCountInput(path, 0, std::nullopt);
    // The plane has to be taken before prepareWorkPicture changes the picture, or the lines and
    // other preparation would enter the intensities.
    const auto plane = std::make_shared<const IntensityPlane>(intensityPlane(work));
    prepareWorkPicture(work, document.LinesBitmap());
    const std::vector<CellRecord> expected = measureCells(work, plane).records();
    const std::vector<CellRecord> got = search.counted().table().records();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].meanIntensity, expected[i].meanIntensity);
        EXPECT_EQ(got[i].maxIntensity, 255u);
    }
}

// Every side between a cell pixel and another, as unit edges.
std::set<std::tuple<int, int, int, int>> unitEdges(const std::vector<OutlineEdge>& edges)
{
    std::set<std::tuple<int, int, int, int>> units;
    // Cuts joined edges into steps of one pixel: (2, 1)-(5, 1) becomes three units starting at x =
    // 2, 3 and 4. An edge is level or upright, so one of the two loops does nothing. Ends must be
    // in rising order; a reversed edge would give no units and be missed in the comparison.
    for (const OutlineEdge& e : edges) {
        EXPECT_TRUE(e.x1 == e.x2 || e.y1 == e.y2);
        for (int x = e.x1; x < e.x2; ++x)
            EXPECT_TRUE(units.insert({x, e.y1, x + 1, e.y1}).second) << "an edge twice";
        for (int y = e.y1; y < e.y2; ++y)
            EXPECT_TRUE(units.insert({e.x1, y, e.x1, y + 1}).second) << "an edge twice";
    }
    return units;
}

TEST_F(SearchTest, AnOutlineGoesRoundEveryPixelSideOfTheCellOnly)
{
    // A ring with a notch and two cells in its hole, beside another cell.
    open(fromSketch({
        "###########",
        "#.......###",
        "#.#####.#.#",
        "#.#.#.#.#.#",
        "#.#####.#.#",
        "#..#....#.#",
        "###########",
    }));
    count();
    const CountedCells& counted = search.counted();
    const CellRecord ring = counted.table().records().front();
    const std::vector<OutlineEdge> outline = counted.outline(ring);
    std::set<std::tuple<int, int, int, int>> expected;
    for (int y = 0; y < counted.height(); ++y)
        for (int x = 0; x < counted.width(); ++x) {
            if (counted.cellAt(x, y) != ring.number)
                continue;
            // Edges run between pixel corners: pixel (x, y) covers x to x + 1 and y to y + 1, so
            // its top side lies at y and its bottom side at y + 1.
            if (counted.cellAt(x, y - 1) != ring.number)
                expected.insert({x, y, x + 1, y});
            if (counted.cellAt(x, y + 1) != ring.number)
                expected.insert({x, y + 1, x + 1, y + 1});
            if (counted.cellAt(x - 1, y) != ring.number)
                expected.insert({x, y, x, y + 1});
            if (counted.cellAt(x + 1, y) != ring.number)
                expected.insert({x + 1, y, x + 1, y + 1});
        }
    EXPECT_EQ(unitEdges(outline), expected);
    // The ring has 19 pixels and 18 pairs of neighbours among them. Each pair hides two sides, so
    // 4 * 19 - 2 * 18 = 40 remain.
    EXPECT_EQ(std::int64_t(expected.size()), ring.perimeter);
    EXPECT_LT(outline.size(), expected.size()) << "sides in a row are joined";
}

TEST_F(SearchTest, WithAThresholdTheIntensityIsTheChosenChannelOfTheSamples)
{
    // Red discs on a dim ground; green varies across the picture, so the
    // channels differ inside every cell.
    Picture p(40, 30, rgb(20, 40, 60));
    // The discs span x 5-15 and 24-32, so they stay apart, with red from 185 to 212. Neither sum
    // overflows a byte: red ends at 219 and green at 87 even at the far corner.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if ((x - 10) * (x - 10) + (y - 15) * (y - 15) < 30 || (x - 28) * (x - 28) + (y - 12) * (y - 12) < 20)
                p.setPixel(x, y, rgb(std::uint8_t(180 + x), std::uint8_t(3 * y), 90));
    path = dir.filePath(QStringLiteral("p.png")).toStdString();
    writePngFile(p, path);
    document.open(path);
    ThresholdRule rule;
    rule.intensity = Intensity::Red;
    rule.level = 100;
    document.setThreshold(rule);
    count();
    ASSERT_EQ(search.CellCount(), 2);
    ASSERT_TRUE(search.counted().table().hasIntensity());

    Picture work = readCountInput(path, 0, rule);
    prepareWorkPicture(work, document.LinesBitmap());
    // Read from the file's own samples and not from work, which was read through the threshold
    // rule.
    const auto plane = std::make_shared<const IntensityPlane>(intensityPlane(readRaster(path), Intensity::Red));
    const std::vector<CellRecord> expected = measureCells(work, plane).records();
    const std::vector<CellRecord> got = search.counted().table().records();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].meanIntensity, expected[i].meanIntensity);
        EXPECT_EQ(got[i].minIntensity, expected[i].minIntensity);
        EXPECT_EQ(got[i].maxIntensity, expected[i].maxIntensity);
        // Green and blue stay below 100 everywhere in this picture, so a measurement of either
        // channel would fail here.
        EXPECT_GT(got[i].minIntensity, 100u);
    }
}
