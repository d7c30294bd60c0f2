// Measurements of every cell against a plain reference written here (row-major
// union-find, numbering by first pixel in scan order), on shapes that each
// path of the count takes: labelled pictures, narrow and short ones, and
// pictures with white in row 0 or column 0.

#include "analysis/count/cell_count.h"
#include "analysis/measure/cells_csv.h"
#include "analysis/measure/measure_cells.h"

#include "../sketch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <sstream>

using namespace isletrix;

namespace {

// Generators that are compared with each other start from this same seed, so equal cell numbering
// gives equal colours.
constexpr std::uint64_t Seed = 99;

// The reference: union-find over 4-neighbours in row-major order, then each
// region's sums; regions numbered by their first pixel column by column,
// counting only regions the scan reaches (a pixel with x >= 1 and y >= 1).
std::vector<CellRecord> referenceCells(const Picture& p, const IntensityPlane* intensity)
{
    const int w = p.width(), h = p.height();
    std::vector<int> parent(p.area());
    std::iota(parent.begin(), parent.end(), 0);
    // Finds the root and shortens the path on the way: each step hangs a pixel on its grandparent,
    // which keeps later searches short without a separate pass.
    auto find = [&](int i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Coordinates outside the picture count as not white. The bounds are tested first, so callers
    // may ask for x - 1 or y + 1 at an edge without reading outside the pixels.
    auto white = [&](int x, int y) { return p.contains(x, y) && p.pixel(x, y) == White; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!white(x, y))
                continue;
            // Looking left and up is enough: the right and lower neighbours make the same link
            // when their own turn comes.
            if (white(x - 1, y))
                parent[find(y * w + x)] = find(y * w + x - 1);
            if (white(x, y - 1))
                parent[find(y * w + x)] = find((y - 1) * w + x);
        }
    // The minima start high and the maxima low, so the first pixel of a region replaces them all.
    struct Sums {
        long long area = 0, sx = 0, sy = 0, perimeter = 0, first = -1, si = 0;
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        unsigned lo = ~0u, hi = 0;
        bool scanned = false;
    };
    std::map<int, Sums> regions;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            if (!white(x, y))
                continue;
            // All roots are final by now, so a region's pixels reach the same entry in whatever
            // order they come. This pass runs column by column, unlike the joining pass, so that
            // the first pixel it meets is the one that numbers the cell.
            Sums& s = regions[find(y * w + x)];
            const long long order = (long long)x * h + y;
            // Pixels in row 0 or column 0 cannot start a cell, but they are still added to the
            // sums below. A region lying only there stays unscanned and is dropped later, while
            // one that reaches inside keeps its edge pixels in its area.
            if (x >= 1 && y >= 1 && !s.scanned) {
                s.scanned = true;
                s.first = order;
            }
            ++s.area;
            s.sx += x;
            s.sy += y;
            s.x0 = std::min(s.x0, x);
            s.x1 = std::max(s.x1, x);
            s.y0 = std::min(s.y0, y);
            s.y1 = std::max(s.y1, y);
            // Counts the pixel sides that face something not white, the picture's edge included. A
            // single pixel gives 4 and a 2 x 2 block gives 8, because its inner sides face white.
            // Sides around a hole count too.
            s.perimeter += !white(x - 1, y) + !white(x + 1, y) + !white(x, y - 1) + !white(x, y + 1);
            if (intensity) {
                const unsigned v = intensity->at(x, y);
                s.si += v;
                s.lo = std::min(s.lo, v);
                s.hi = std::max(s.hi, v);
            }
        }
    std::vector<Sums> scanned;
    for (auto& [root, s] : regions)
        if (s.scanned)
            scanned.push_back(s);
    // The map is ordered by root pixel, which says nothing about column order, so the numbers can
    // be given only after sorting by first pixel.
    std::sort(scanned.begin(), scanned.end(), [](const Sums& a, const Sums& b) { return a.first < b.first; });
    std::vector<CellRecord> cells;
    for (const Sums& s : scanned) {
        CellRecord c;
        c.number = std::int64_t(cells.size()) + 1;
        c.area = s.area;
        c.centroidX = double(s.sx) / double(s.area);
        c.centroidY = double(s.sy) / double(s.area);
        c.xMin = s.x0;
        c.yMin = s.y0;
        c.xMax = s.x1;
        c.yMax = s.y1;
        // The order was x * h + y, so the remainder gives y back: with h = 90, the pixel (3, 4)
        // has order 274, and 274 % 90 is 4.
        c.firstY = int(s.first % h);
        c.perimeter = s.perimeter;
        // The frame takes up column 0 and column w - 1, so a cell next to it starts at 1 or ends
        // at w - 2; the same goes for rows.
        c.touchesFrame = s.x0 <= 1 || s.y0 <= 1 || s.x1 >= w - 2 || s.y1 >= h - 2;
        if (intensity) {
            c.meanIntensity = double(s.si) / double(s.area);
            c.minIntensity = s.lo;
            c.maxIntensity = s.hi;
        }
        cells.push_back(c);
    }
    return cells;
}

void expectSameCells(const std::vector<CellRecord>& got, const std::vector<CellRecord>& want, bool intensity)
{
    // The sizes must agree before the loop, which indexes both lists with one counter. A failed
    // ASSERT leaves only this helper, so the calling test carries on with its next check.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const CellRecord& g = got[i];
        const CellRecord& e = want[i];
        SCOPED_TRACE("cell " + std::to_string(e.number));
        ASSERT_EQ(g.number, e.number);
        ASSERT_EQ(g.area, e.area);
        // Doubles are allowed to differ by a few units in the last place, since the two sides may
        // round differently; the whole numbers must match exactly.
        ASSERT_DOUBLE_EQ(g.centroidX, e.centroidX);
        ASSERT_DOUBLE_EQ(g.centroidY, e.centroidY);
        ASSERT_EQ(std::tie(g.xMin, g.yMin, g.xMax, g.yMax, g.firstY), std::tie(e.xMin, e.yMin, e.xMax, e.yMax, e.firstY));
        ASSERT_EQ(g.perimeter, e.perimeter);
        ASSERT_EQ(g.touchesFrame, e.touchesFrame);
        // Without a plane the reference never fills these fields, so comparing them would say
        // nothing about the cells.
        if (intensity) {
            ASSERT_DOUBLE_EQ(g.meanIntensity, e.meanIntensity);
            ASSERT_EQ(g.minIntensity, e.minIntensity);
            ASSERT_EQ(g.maxIntensity, e.maxIntensity);
        }
    }
}

// Equal arguments give an equal picture within one build. The distribution may turn the same
// random numbers into other pixels under another standard library, so tests should compare against
// a reference and not against fixed counts.
Picture noise(int w, int h, double white, unsigned seed)
{
    std::mt19937 random(seed);
    std::bernoulli_distribution isWhite(white);
    Picture p(w, h, Black);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, isWhite(random) ? White : Black);
    return p;
}

Picture framed(Picture p)
{
    // The picture's own size is passed, so the frame falls on its outermost pixels. The argument
    // is a copy and the caller's picture keeps its edges.
    frameWorkPicture(p, p.width(), p.height());
    return p;
}

// Row 0 and column 0 black, the other edges left as they are.
Picture openTopLeft(Picture p)
{
    for (int x = 0; x < p.width(); ++x)
        p.setPixel(x, 0, Black);
    for (int y = 0; y < p.height(); ++y)
        p.setPixel(0, y, Black);
    return p;
}

// A ring with a hole, a snake winding over the picture, one-pixel cells on a
// checkerboard and a cell along the frame, drawn large enough to be labelled.
Picture shapes()
{
    // The ring is a 30 x 30 square with an 11 x 11 hole at x and y 20 to 30, which leaves 779
    // pixels.
    Picture p(120, 90, Black);
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 40; ++x)
            if (std::abs(x - 25) > 5 || std::abs(y - 25) > 5)
                p.setPixel(x, y, White);
    for (int row = 0; row < 8; ++row)
        for (int x = 45; x < 115; ++x) {
            const int y = 4 + row * 5;
            p.setPixel(x, y, White);
            // Even rows are joined to the next at the right end and odd rows at the left, so the
            // eight rows form one cell. The joint fills the four pixels between rows five apart;
            // on the last row it is just a tail.
            if ((row % 2 == 0 && x == 114) || (row % 2 == 1 && x == 45))
                for (int k = 1; k < 5; ++k)
                    p.setPixel(x, y + k, White);
        }
    for (int y = 50; y < 85; ++y)
        for (int x = 10; x < 60; ++x)
            if ((x + y) % 2 == 0)
                p.setPixel(x, y, White);
    for (int y = 1; y < 89; ++y)
        p.setPixel(118, y, White);
    return framed(p);
}

IntensityPlane randomPlane(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    IntensityPlane plane;
    plane.width = w;
    plane.height = h;
    plane.bits = 12;
    plane.values.resize(std::size_t(w) * std::size_t(h));
    // The remainder keeps values within 0 to 4095, which matches the 12 bits set above.
    for (auto& v : plane.values)
        v = std::uint16_t(random() % 4096);
    return plane;
}

struct Shape {
    const char* name;
    Picture picture;
};

// A new shape added here is run by both tests that loop over the table. The size matters as much
// as the pixels, because it can decide which path counts the picture.
std::vector<Shape> shapeTable()
{
    return {
        {"ring_snake_checker_frame", shapes()},
        {"noise45", framed(noise(300, 200, 0.45, 1))},
        {"noise60", framed(noise(257, 130, 0.60, 2))},
        {"noise20_wide_rows", framed(noise(700, 70, 0.20, 3))},
        {"all_white", framed(Picture(100, 100, White))},
        {"no_cells", framed(Picture(64, 64, Black))},
        {"narrow", framed(noise(9, 300, 0.5, 4))},
        {"short", framed(noise(300, 9, 0.5, 5))},
        {"tiny", framed(fromSketch({"#####", "#.#.#", "#...#", "#####"}))},
        // White up to the last column and row, on a width of whole words.
        {"open_right_and_bottom", openTopLeft(noise(128, 80, 0.6, 8))},
        // Not framed: white in row 0 and column 0 joins the cells it touches.
        {"unframed", noise(80, 90, 0.55, 6)},
        {"unframed_narrow", noise(5, 40, 0.55, 7)},
    };
}

TEST(CellMeasurements, EveryPathAgreesWithThePlainReference)
{
    for (const Shape& shape : shapeTable()) {
        SCOPED_TRACE(shape.name);
        const Picture& p = shape.picture;
        const auto plane = std::make_shared<IntensityPlane>(randomPlane(p.width(), p.height(), 9));
        for (const bool withIntensity : {false, true}) {
            SCOPED_TRACE(withIntensity ? "with intensity" : "without intensity");
            const std::shared_ptr<const IntensityPlane> intensity = withIntensity ? plane : nullptr;
            // One reference list serves the three entry points below, so they are also held to
            // agree with each other.
            const std::vector<CellRecord> want = referenceCells(p, intensity.get());

            const CellTable measured = measureCells(p, intensity);
            EXPECT_EQ(measured.hasIntensity(), withIntensity);
            expectSameCells(measured.records(), want, withIntensity);

            std::vector<std::uint32_t> labels;
            expectSameCells(labelCells(p, labels, intensity).records(), want, withIntensity);
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x) {
                    const std::uint32_t n = labels[std::size_t(y) * std::size_t(p.width()) + std::size_t(x)];
                    if (n == 0)
                        continue;
                    // Label n belongs to record n - 1, and 0 marks a pixel in no cell. The box
                    // test ties the labels to the numbering: swapped numbers would put pixels
                    // outside their record's box.
                    const CellRecord& c = want[n - 1];
                    ASSERT_TRUE(x >= c.xMin && x <= c.xMax && y >= c.yMin && y <= c.yMax);
                }

            // The scan paints over its picture, so it gets a copy; p is needed again for the pass
            // with intensity.
            Picture work = p;
            FillColorSource colors(Seed);
            const MeasuredCount counted = scanAndMeasureCells(work, colors, {{}, intensity});
            EXPECT_EQ(counted.kept, std::int64_t(want.size()));
            expectSameCells(counted.table.records(), want, withIntensity);
        }
    }
}

// Without a filter the count with measurements paints exactly what the count
// alone paints, and leaves the colours where the count leaves them.
TEST(CellMeasurements, PaintingWithoutAFilterIsTheCountsOwn)
{
    for (const Shape& shape : shapeTable()) {
        SCOPED_TRACE(shape.name);
        Picture plain = shape.picture, measured = shape.picture;
        FillColorSource plainColors(Seed), measuredColors(Seed);
        const std::int64_t cells = scanCells(plain, plainColors);
        EXPECT_EQ(scanAndMeasureCells(measured, measuredColors, {}).kept, cells);
        EXPECT_TRUE(std::equal(plain.data(), plain.data() + plain.area(), measured.data()));
        // Equal next colours show that both runs used up the same number of draws, which the
        // painted pixels alone cannot tell.
        EXPECT_EQ(plainColors.next(), measuredColors.next());
    }
}

// Cells of areas 1, 2, 3, 4, 6, 8 in a row, the last one on the frame.
Picture steps()
{
    Picture p(80, 70, Black);
    int x = 3;
    for (const int area : {1, 2, 3, 4, 6, 8}) {
        for (int k = 0; k < area; ++k)
            p.setPixel(x + k, 10, White);
        // Two black pixels separate the bars, so they start at x = 3, 6, 10, 15, 21 and 29.
        x += area + 2;
    }
    for (int k = 0; k < 8; ++k)
        p.setPixel(78, 20 + k, White);
    return framed(p);
}

TEST(CellFilters, LimitsAreInclusiveAndLeftOutCellsTurnGrey)
{
    struct Case {
        const char* name;
        CellFilter filter;
        std::vector<std::int64_t> keptAreas;
    };
    const Case cases[] = {
        {"min equal to an area", {3, std::nullopt, false}, {3, 4, 6, 8, 8}},
        {"max equal to an area", {std::nullopt, 4, false}, {1, 2, 3, 4}},
        {"min and max the same", {6, 6, false}, {6}},
        {"edges", {std::nullopt, std::nullopt, true}, {1, 2, 3, 4, 6, 8}},
        {"edges and min", {2, std::nullopt, true}, {2, 3, 4, 6, 8}},
        {"nothing left", {100, std::nullopt, false}, {}},
    };
    const Picture source = steps();
    // The run without a filter supplies the expected colours. A dropped cell still uses up its
    // draw: with a minimum of 3, the third cell must keep the third colour although the first two
    // turned grey.
    Picture unfiltered = source;
    FillColorSource plainColors(Seed);
    scanCells(unfiltered, plainColors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture work = source;
        FillColorSource colors(Seed);
        const MeasuredCount counted = scanAndMeasureCells(work, colors, {c.filter, nullptr});
        std::vector<std::int64_t> kept;
        counted.table.forEach([&](const CellRecord& cell) {
            const bool keeps = c.filter.keeps(cell);
            if (keeps)
                kept.push_back(cell.area);
            // Every pixel of the cell: its own colour when kept, grey when not.
            for (int y = cell.yMin; y <= cell.yMax; ++y) {
                for (int x = cell.xMin; x <= cell.xMax; ++x) {
                    // Testing white inside the box is enough to pick out the cell's own pixels,
                    // because these cells are straight bars whose boxes hold nothing else.
                    if (source.pixel(x, y) == White) {
                        ASSERT_EQ(work.pixel(x, y), keeps ? unfiltered.pixel(x, y) : DroppedGrey);
                    }
                }
            }
        });
        EXPECT_EQ(counted.kept, std::int64_t(kept.size()));
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.keptAreas);
        // Only cell pixels change.
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                if (source.pixel(x, y) != White) {
                    ASSERT_EQ(work.pixel(x, y), unfiltered.pixel(x, y));
                }
            }
        }
        const CellSummary summary = summarize(counted.table, c.filter);
        EXPECT_EQ(summary.count, counted.kept);
        // The table holds the dropped cells as well, so its size less the kept ones is what the
        // summary must report as left out.
        EXPECT_EQ(summary.leftOut, counted.table.size() - counted.kept);
    }
}

// The inverse of FillColorSource::hash, to find the draw that gives a colour.
std::uint32_t unhash(std::uint32_t x)
{
    // Undoes v = r ^ (r >> s). The top s bits of v are already right, and each round makes s more
    // of them right: 15, then 30, then all 32.
    auto unshift = [](std::uint32_t v, int s) {
        std::uint32_t r = v;
        for (int i = 0; i < 32 / s + 1; ++i)
            r = v ^ (r >> s);
        return r;
    };
    // An odd number is its own inverse modulo 8, so the start has 3 correct bits. Each round
    // doubles them, 6, 12, 24, 48, so five rounds cover 32 bits with one to spare. An even number
    // has no inverse.
    auto inverse = [](std::uint32_t a) {
        std::uint32_t r = a; // Newton's iteration on odd numbers modulo 2^32
        for (int i = 0; i < 5; ++i)
            r *= 2 - a * r;
        return r;
    };
    // The steps of the hash are undone last one first; another order would not lead back to the
    // counter.
    x = unshift(x, 15);
    x *= inverse(FillColorSource::HashMultiply2);
    x = unshift(x, 15);
    x *= inverse(FillColorSource::HashMultiply1);
    return unshift(x, 16);
}

// Colours come from a generator that may draw the grey itself: a kept cell
// drawn grey must not look left out.
TEST(CellFilters, AKeptCellDrawnInTheGreyTakesItsStandIn)
{
    // The colour's offset goes into the upper 24 bits of the wanted hash. The assertion that
    // follows confirms that the counter found this way really yields the grey.
    const std::uint32_t counter = unhash((DroppedGrey - FirstFillColor) << 8);
    ASSERT_EQ(FillColorSource::colorOf(counter), DroppedGrey);
    for (const bool labelled : {true, false}) {
        SCOPED_TRACE(labelled ? "labelled" : "filled");
        // The second picture is small and has two cells: the bar at x = 1, then the wide one
        // starting at (3, 1), which is the cell that takes the grey.
        const Picture source = labelled ? steps() : framed(fromSketch({"#########", "#.#..#..#", "#.#.....#", "#########"}));
        FillColorSource colors(Seed);
        // Skip to the draw that makes the grey, less one: cell 2 takes it.
        std::uint32_t stride = colors.stride(), inv = stride;
        for (int i = 0; i < 5; ++i)
            inv *= 2 - stride * inv;
        // Counters advance by a fixed stride modulo 2^32, so the distance times the stride's
        // inverse gives the number of draws up to the grey. Stopping one short leaves an ordinary
        // colour for cell 1. The unsigned arithmetic is meant to wrap.
        colors.skip(std::uint32_t((counter - colors.counterAhead(0)) * inv) - 1u);
        ASSERT_EQ(colors.ahead(1), DroppedGrey);
        Picture work = source;
        // A maximum of 1000 drops none of these cells but still puts a filter in force, and only
        // then does grey carry the meaning of left out.
        const MeasuredCount counted = scanAndMeasureCells(work, colors, {{std::nullopt, 1000, false}, nullptr});
        const CellRecord second = counted.table.records().at(1);
        // xMin and firstY together give the cell's first pixel in the column scan, which surely
        // belongs to it; a corner of the box might not.
        EXPECT_EQ(work.pixel(second.xMin, second.firstY), DroppedGreyStandIn);
        for (std::size_t i = 0; i < work.area(); ++i)
            ASSERT_NE(work.data()[i], DroppedGrey);
    }
}

TEST(CellSummary, CountsAreasAndTheFractionInsideTheFrame)
{
    const CellTable table = measureCells(steps());
    const CellSummary all = summarize(table);
    EXPECT_EQ(all.count, 7);
    EXPECT_EQ(all.totalArea, 1 + 2 + 3 + 4 + 6 + 8 + 8);
    EXPECT_DOUBLE_EQ(all.meanArea, 32.0 / 7);
    EXPECT_DOUBLE_EQ(all.medianArea, 4);
    // The fraction is taken of the area inside the frame, 78 x 68 out of 80 x 70.
    EXPECT_DOUBLE_EQ(all.areaFraction, 32.0 / (78 * 68));
    const CellSummary even = summarize(table, {2, 6, false}); // 2, 3, 4, 6
    // With an even number of cells the median is the mean of the middle two, (3 + 4) / 2. The
    // areas 1, 8 and 8 are the three left out.
    EXPECT_DOUBLE_EQ(even.medianArea, 3.5);
    EXPECT_EQ(even.leftOut, 3);
    const CellSummary none = summarize(table, {1000, std::nullopt, false});
    EXPECT_EQ(none.count, 0);
    // With no cells kept, the mean must come out as 0 and not as the result of dividing by zero.
    EXPECT_EQ(none.meanArea, 0);
}

TEST(CellsCsv, DecimalsAreRoundedToThreePlaces)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{2.0 / 3, "0.667"}, {1.0 / 3, "0.333"}, {7999.9996, "8000.000"}, {0.0004, "0.000"},
                          {12.5, "12.500"}, {4e15 + 0.5, "4000000000000000.500"}};
    for (const Case& c : cases) {
        CellRecord cell;
        cell.centroidX = c.value;
        const std::string row = cellsCsvRow(cell, false);
        // The centroid is the third column. A number and an area of one digit each, with their
        // commas, take four characters, so the text starts at 4 and runs to the next comma.
        EXPECT_EQ(row.substr(4, row.find(',', 4) - 4), c.text) << row;
    }
}

TEST(CellsCsv, HeaderRowsAndOnlyKeptCells)
{
    // Four cells: a 2 x 2 block and three single pixels. A minimum area of 2 keeps only the block,
    // whose centre is 1.5, 1.5 and whose perimeter is 8.
    const Picture p = framed(fromSketch({"######", "#..#.#", "#..###", "######", "#.##.#", "######"}));
    const auto plane = std::make_shared<IntensityPlane>(randomPlane(p.width(), p.height(), 3));
    std::ostringstream plain, withIntensity;
    writeCellsCsv(plain, measureCells(p), {2, std::nullopt, false});
    EXPECT_EQ(plain.str(), "cell,area,centroid_x,centroid_y,x_min,y_min,x_max,y_max,perimeter,touches_frame\n"
                           "1,4,1.500,1.500,1,1,2,2,8,1\n");
    writeCellsCsv(withIntensity, measureCells(p, plane));
    std::istringstream lines(withIntensity.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "cell,area,centroid_x,centroid_y,x_min,y_min,x_max,y_max,perimeter,touches_frame,mean,min,max");
    int rows = 0;
    while (std::getline(lines, line))
        ++rows;
    // The second table is written without a filter, so the single pixels appear too; the header
    // line was read before the loop and is not counted.
    EXPECT_EQ(rows, 4);
}

} // namespace

namespace {

// Big enough for the measuring to share its rows between two threads: cells
// crossing the middle row (a comb whose teeth cross it, noise around it)
// must come out whole.
TEST(CellMeasurements, TwoThreadsAgreeWithThePlainFill)
{
    Picture p = noise(2100, 2050, 0.5, 11);
    for (int x = 100; x < 2000; ++x)
        p.setPixel(x, 300, White);
    // The teeth run from row 300 to row 1899 and cross the middle row 1025. The bar joining them
    // lies in the upper half, so the lower half sees separate pieces that must be merged into one
    // cell across the border.
    for (int x = 100; x < 2000; x += 40)
        for (int y = 300; y < 1900; ++y)
            p.setPixel(x, y, White);
    p = framed(p);
    // 2100 x 2050 is 4,305,000 pixels, just over 2^22 = 4,194,304. Shrinking the picture fails
    // here instead of quietly testing a smaller case.
    ASSERT_GE(p.area(), std::size_t(1) << 22);
    const auto plane = std::make_shared<IntensityPlane>(randomPlane(p.width(), p.height(), 5));
    std::vector<std::uint32_t> labels;
    // labelCells stands in for the plain reference here; it is itself checked against
    // referenceCells on the smaller shapes.
    const std::vector<CellRecord> want = labelCells(p, labels, plane).records();
    expectSameCells(measureCells(p, plane).records(), want, true);

    // Measured beside the painting, which must stay the count's own.
    Picture plain = p, measured = p;
    FillColorSource plainColors(Seed), measuredColors(Seed);
    scanCells(plain, plainColors);
    const MeasuredCount counted = scanAndMeasureCells(measured, measuredColors, {{}, plane});
    expectSameCells(counted.table.records(), want, true);
    EXPECT_TRUE(std::equal(plain.data(), plain.data() + plain.area(), measured.data()));
}

} // namespace
