// The fast count against the plain one: a column-by-column scan with a naive
// 4-way flood fill. Both must paint the same pixels with the same colours,
// find the same number of cells and show the same picture at every progress
// callback.

#include "analysis/count/cell_count.h"
#include "widest_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace isletrix;

namespace {

// A seed whose fifteenth colour is one the generator draws again: every case
// of fifteen cells or more goes through a redraw.
constexpr std::uint64_t Seed = 246755;
constexpr Color Grey = 0x808080;

struct Progress {
    std::vector<std::int64_t> cells;
    std::vector<Picture> pictures; // kept only for small pictures
};

void naiveFill(Picture& work, int x0, int y0, Color color)
{
    std::vector<Point> stack{{x0, y0}};
    while (!stack.empty()) {
        const Point p = stack.back();
        stack.pop_back();
        if (work.pixel(p.X, p.Y) != CellColor)
            continue;
        work.setPixel(p.X, p.Y, color);
        stack.insert(stack.end(), {{p.X + 1, p.Y}, {p.X - 1, p.Y}, {p.X, p.Y + 1}, {p.X, p.Y - 1}});
    }
}

std::int64_t referenceScan(Picture& work, FillColorSource& colors, Progress& progress, bool keepPictures)
{
    std::int64_t cells = 0;
    for (int x = 1; x < work.width(); ++x)
        for (int y = 1; y < work.height(); ++y)
            if (work.pixel(x, y) == CellColor) {
                naiveFill(work, x, y, colors.next());
                ++cells;
                if (isProgressCell(cells)) {
                    progress.cells.push_back(cells);
                    if (keepPictures)
                        progress.pictures.push_back(work);
                }
            }
    return cells;
}

std::int64_t fastScan(Picture& work, FillColorSource& colors, Progress& progress, bool keepPictures)
{
    return scanCells(work, colors, [&](std::int64_t cells, const ProgressView& view) {
        progress.cells.push_back(cells);
        if (keepPictures)
            progress.pictures.push_back(view.picture());
    });
}

using Generator = Picture (*)(int w, int h, std::mt19937& random);

Picture noise(int w, int h, std::mt19937& random, double white)
{
    Picture p(w, h, Grey);
    std::bernoulli_distribution isWhite(white);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (isWhite(random))
                p.setPixel(x, y, White);
    return p;
}

Picture sparseNoise(int w, int h, std::mt19937& r) { return noise(w, h, r, 0.3); }
Picture halfNoise(int w, int h, std::mt19937& r) { return noise(w, h, r, 0.5); }
Picture denseNoise(int w, int h, std::mt19937& r) { return noise(w, h, r, 0.62); }
Picture mostlyWhite(int w, int h, std::mt19937& r) { return noise(w, h, r, 0.9); }
Picture allWhite(int w, int h, std::mt19937&) { return Picture(w, h, White); }
Picture noWhite(int w, int h, std::mt19937&) { return Picture(w, h, 0xFEFFFF); }

Picture checkerboard(int w, int h, std::mt19937&)
{
    Picture p(w, h, Black);
    for (int y = 0; y < h; ++y)
        for (int x = y % 2; x < w; x += 2)
            p.setPixel(x, y, White);
    return p;
}

// A one-pixel corridor running down the picture, turning at alternate ends.
Picture snake(int w, int h, std::mt19937&)
{
    Picture p(w, h, Grey);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (y % 2 == 1 || x == ((y / 2) % 2 == 1 ? w - 2 : 1))
                p.setPixel(x, y, White);
    return p;
}

// Rectangles of white on grey, overlapping at random, with odd colours
// (0xFFFFFFFF, near-white) scattered between them.
Picture blobs(int w, int h, std::mt19937& random)
{
    Picture p(w, h, Grey);
    std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1), size(1, 12);
    for (int i = 0; i < w * h / 60 + 1; ++i) {
        const int x0 = px(random), y0 = py(random), bw = size(random), bh = size(random);
        for (int y = y0; y < std::min(h, y0 + bh); ++y)
            for (int x = x0; x < std::min(w, x0 + bw); ++x)
                p.setPixel(x, y, White);
    }
    for (int i = 0; i < w * h / 40; ++i)
        p.setPixel(px(random), py(random), i % 2 ? InvalidColor : 0xFFFFFE);
    return p;
}

// Combs open at the top: each tooth has its own first pixel, and only the
// leftmost starts the cell.
Picture combs(int w, int h, std::mt19937&)
{
    Picture p(w, h, Grey);
    for (int y = 1; y < h; ++y)
        for (int x = 1; x < w; ++x)
            if (y == h - 2 || (x % 2 == 1 && y % 9 != 0))
                p.setPixel(x, y, White);
    return p;
}

// White with a grey column at the end of every 64-pixel word: each strip
// fills whole words, starting at a word's first pixel.
Picture wordStrips(int w, int h, std::mt19937&)
{
    Picture p(w, h, White);
    for (int y = 0; y < h; ++y)
        for (int x = 63; x < w; x += 64)
            p.setPixel(x, y, Grey);
    return p;
}

struct ScanCase {
    const char* name;
    Generator make;
    int width;
    int height;
};

// Sizes cross the 64-pixel words and blocks the fast count works in.
const ScanCase Cases[] = {
    {"SparseNoise", sparseNoise, 131, 70},   {"HalfNoise", halfNoise, 64, 129},
    {"DenseNoise", denseNoise, 200, 65},     {"MostlyWhite", mostlyWhite, 67, 67},
    {"AllWhite", allWhite, 130, 66},         {"NoWhite", noWhite, 40, 30},
    {"Checkerboard", checkerboard, 97, 75},  {"Snake", snake, 70, 140},
    {"Blobs", blobs, 150, 100},              {"Combs", combs, 65, 80},
    {"OnePixelWide", halfNoise, 1, 90},      {"OnePixelTall", halfNoise, 90, 1},
    {"TwoPixelsWide", mostlyWhite, 2, 130},  {"TwoPixelsTall", mostlyWhite, 130, 2},
    {"WideHalfNoise", halfNoise, 700, 300},  {"TallCheckerboard", checkerboard, 30, 1000},
    {"WordStrips", wordStrips, 200, 70},
    // Lone pixels from the first column on, the fifteenth cell among them,
    // and too big for the pictures to be kept: counted by labelling.
    {"WideCheckerboard", checkerboard, 200, 150},
    // A million lone pixels: ranks and colours far past the first block of
    // 64 rows and the first thousand draws.
    {"BigCheckerboard", checkerboard, 1500, 1450},
    // Big enough for the painting to be shared between two threads, split
    // at a block of 64 rows (also where the middle row is not).
    {"BigHalfNoise", halfNoise, 2048, 2048},
    {"BigOddDenseNoise", denseNoise, 2100, 2011},
    // Thin pictures, both ways: the narrow ones (under 32 columns) and the
    // short ones (under 64 rows) take plain counts of their own; lengths
    // cross blocks of 64 rows and words of 64 columns, and the widths and
    // heights where the labelling takes over.
    {"OneWideLong", halfNoise, 1, 300},      {"OneTallLong", halfNoise, 300, 1},
    {"TwoWideSnake", mostlyWhite, 2, 1000},  {"TwoTallLong", denseNoise, 1000, 2},
    {"ThreeWideNoise", halfNoise, 3, 700},   {"ThreeTallNoise", halfNoise, 700, 3},
    {"ThreeWideSnake", snake, 3, 200},       {"ThreeTallCombs", combs, 200, 3},
    {"NarrowSnake", snake, 7, 400},          {"ShortSnake", snake, 400, 7},
    {"NarrowCombs", combs, 9, 257},          {"ShortCombs", combs, 257, 9},
    {"NarrowestLabelled", denseNoise, 32, 129}, {"WidestNarrow", denseNoise, 31, 129},
    {"TallestShort", denseNoise, 129, 63},   {"ShortestLabelled", denseNoise, 129, 64},
    {"WordAndOneWide", halfNoise, 65, 200},  {"WordAndOneTall", halfNoise, 200, 65},
    {"ShortAllWhite", allWhite, 300, 40},    {"NarrowAllWhite", allWhite, 20, 300},
    // Narrow and short pictures with over ten thousand cells, and painted by
    // two threads once labelled.
    {"LongNarrowCheckerboard", checkerboard, 12, 3000}, {"LongShortCheckerboard", checkerboard, 3000, 12},
    {"TwoThreadsNarrowestLabelled", halfNoise, 32, 140000},
};

struct Outcome {
    Picture work;
    std::int64_t cells;
    Progress progress;
    Color nextColor; // drawn from the colour source after the count
};

template <class Scan>
Outcome run(Scan scan, Picture work, bool framed)
{
    if (framed)
        prepareWorkPicture(work, blankLines(work.width(), work.height()));
    Outcome out{std::move(work), 0, {}, 0};
    const bool keepPictures = out.work.area() <= 20000;
    FillColorSource colors(Seed);
    out.cells = scan(out.work, colors, out.progress, keepPictures);
    out.nextColor = colors.next();
    return out;
}

void expectSameOutcome(const Outcome& fast, const Outcome& reference)
{
    EXPECT_EQ(fast.cells, reference.cells);
    EXPECT_EQ(fast.nextColor, reference.nextColor) << "colour source left elsewhere";
    EXPECT_TRUE(samePixels(fast.work, reference.work));
    ASSERT_EQ(fast.progress.cells, reference.progress.cells);
    ASSERT_EQ(fast.progress.pictures.size(), reference.progress.pictures.size());
    for (std::size_t i = 0; i < fast.progress.pictures.size(); ++i)
        EXPECT_TRUE(samePixels(fast.progress.pictures[i], reference.progress.pictures[i]))
            << "picture at progress cell " << fast.progress.cells[i];
}

} // namespace

class CellScanEquivalence : public testing::TestWithParam<ScanCase> {};

// Framed, as the count runs it; and unframed, where white pixels in row 0
// and column 0 are never scanned but are filled with their cells.
TEST_P(CellScanEquivalence, PaintsCountsAndReportsLikeThePlainScan)
{
    const ScanCase& c = GetParam();
    std::mt19937 random(c.width * 1000 + c.height);
    const Picture picture = c.make(c.width, c.height, random);
    for (bool framed : {true, false}) {
        SCOPED_TRACE(framed ? "framed" : "unframed");
        const Outcome reference = run(referenceScan, picture, framed);
        Picture counted = picture;
        if (framed)
            prepareWorkPicture(counted, blankLines(counted.width(), counted.height()));
        const Picture before = counted;
        EXPECT_EQ(countCellsOnly(counted), reference.cells) << "count without colouring";
        EXPECT_TRUE(samePixels(counted, before)) << "the count leaves the picture alone";
        for (const VectorIsa isa : EveryVectorIsa) {
            SCOPED_TRACE(int(isa));
            const WidestVectors limit(isa);
            expectSameOutcome(run(fastScan, picture, framed), reference);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, CellScanEquivalence, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture is made up only when the callback asks for it: asking at a
// few progress cells only must still show each of them exactly, and leave
// the same final picture and colour source.
TEST(CellScanEquivalence, PictureAskedForAtSomeProgressCellsOnly)
{
    std::mt19937 random(5);
    const Picture picture = halfNoise(120, 90, random);
    const Outcome reference = run(referenceScan, picture, true);
    const std::vector<std::int64_t> asked{3, 4, 50, 300, 700};

    Picture work = picture;
    prepareWorkPicture(work, blankLines(work.width(), work.height()));
    FillColorSource colors(Seed);
    std::vector<std::int64_t> calls;
    const std::int64_t cells = scanCells(work, colors, [&](std::int64_t n, const ProgressView& view) {
        calls.push_back(n);
        if (std::find(asked.begin(), asked.end(), n) == asked.end())
            return;
        const auto at = std::find(reference.progress.cells.begin(), reference.progress.cells.end(), n);
        ASSERT_NE(at, reference.progress.cells.end());
        EXPECT_TRUE(samePixels(view.picture(), reference.progress.pictures[std::size_t(at - reference.progress.cells.begin())]))
            << "picture at progress cell " << n;
    });
    ASSERT_GE(cells, 700);
    EXPECT_EQ(cells, reference.cells);
    EXPECT_EQ(calls, reference.progress.cells);
    EXPECT_TRUE(samePixels(work, reference.work));
    FillColorSource after(Seed);
    for (std::int64_t i = 0; i < cells; ++i)
        after.next();
    EXPECT_EQ(colors.next(), after.next());
}

TEST(CellScanEquivalence, EmptyPictureHasNoCells)
{
    Picture empty;
    FillColorSource colors(Seed);
    EXPECT_EQ(scanCells(empty, colors), 0);
}

// The merge against its plain per-pixel form, with lines pictures smaller and
// larger than the work picture (outside the lines nothing is black), and
// big enough to be merged by two threads (split at an odd height too).
TEST(MergeLinesEquivalence, BlackensExactlyWhereTheLinesAreBlack)
{
    struct Sizes {
        int workW, workH, linesW, linesH;
    };
    for (const Sizes s : {Sizes{37, 20, 37, 20}, Sizes{37, 20, 21, 9}, Sizes{10, 12, 40, 30},
                          Sizes{2100, 2011, 2100, 2011}, Sizes{2300, 2000, 2200, 2101}}) {
        std::mt19937 random(s.workW + s.linesW);
        Picture work = noise(s.workW, s.workH, random, 0.5);
        Picture lines = noise(s.linesW, s.linesH, random, 0.7);
        for (int y = 0; y < s.workH; y += 3)
            for (int x = 0; x < s.workW; x += 2)
                work.setPixel(x, y, Black);
        for (int y = 1; y < s.linesH; y += 2)
            for (int x = y % 5; x < s.linesW; x += 3)
                lines.setPixel(x, y, Black);
        Picture expected = work;
        for (int y = 0; y < s.workH; ++y)
            for (int x = 0; x < s.workW; ++x)
                if (expected.pixel(x, y) != Black && lines.pixel(x, y) == Black)
                    expected.setPixel(x, y, Black);
        mergeLines(work, lines);
        EXPECT_TRUE(samePixels(work, expected)) << s.workW << "x" << s.workH << " lines "
                                                << s.linesW << "x" << s.linesH;
    }
}
