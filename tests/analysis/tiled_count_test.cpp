// Counts made tile by tile against the whole picture's count: the same
// number, table and colours at any tile size, seams or no seams.

#include "analysis/count/cell_count.h"
#include "analysis/count_work.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/cells_csv.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/threshold/threshold.h"
#include "analysis/tiles/held_regions.h"
#include "analysis/tiles/tile_budget.h"
#include "analysis/tiles/tile_rows_file.h"
#include "analysis/tiles/tiled_count.h"
#include "held_tiles_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>

namespace isletrix {
namespace {

// Calls `value` for x then y in row order and narrows its result to 16 bits, so it must return
// levels from 0 to 2^bits - 1. With the default 8 bits, 255 is the top level, which binaryOf
// relies on for its white.
Raster greyOf(int width, int height, const std::function<int(int, int)>& value, int bits = 8)
{
    Raster r = greyRaster(width, height, bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            r.row(y)[x] = std::uint16_t(value(x, y));
    return r;
}

// White (255) where `cell` says, else black.
Raster binaryOf(int width, int height, const std::function<bool(int, int)>& cell)
{
    return greyOf(width, height, [&](int x, int y) { return cell(x, y) ? 255 : 0; });
}

// A path one pixel wide winding through the whole picture, row after row.
Raster serpentine(int width, int height)
{
    // Odd rows are white from side to side. Even rows hold one white pixel that links the rows
    // above and below, at alternating ends: with width 131, row 2 joins rows 1 and 3 at x = 1, and
    // row 4 joins rows 3 and 5 at x = 129. Columns 1 and width - 2 are the outermost inside the
    // frame, so framing does not break the path.
    return binaryOf(width, height, [&](int x, int y) {
        if (y % 2 == 1)
            return true;
        const int turn = (y / 2) % 2 == 0 ? width - 2 : 1;
        return x == turn;
    });
}

Raster checkerboard(int width, int height)
{
    // White pixels meet only at corners and cells are 4-connected, so each white pixel is a cell
    // of its own. That gives the most seams to get wrong for the least area.
    return binaryOf(width, height, [](int x, int y) { return (x + y) % 2 == 0; });
}

// Teeth two pixels apart, joined by the picture's last inside row alone.
Raster comb(int width, int height)
{
    // Every tile above the bottom row sees only separate teeth. In the 150 x 90 picture they
    // become one cell at row 88, so pieces numbered apart early on must still merge very late.
    return binaryOf(width, height, [&](int x, int y) { return y == height - 2 || x % 2 == 1; });
}

Raster noise(int width, int height, double white, unsigned seed)
{
    // The fixed seed and the fixed order over `samples` give the same picture on each call within
    // one standard library. Two tests can therefore ask for the same noise and get the same
    // pixels.
    std::mt19937 random(seed);
    std::bernoulli_distribution draw(white);
    Raster r = binaryOf(width, height, [](int, int) { return false; });
    for (std::uint16_t& v : r.samples)
        v = draw(random) ? 255 : 0;
    return r;
}

// Squares of 5 whose corners meet those of their diagonal neighbours (cells
// 4-apart, so each is its own), placed so that corners fall on tile corners.
Raster cornerSquares(int width, int height)
{
    // A square's corner falls wherever x and y are both multiples of 5. Joining diagonally across
    // a tile corner would merge squares that have to stay separate.
    return binaryOf(width, height, [](int x, int y) { return ((x / 5) + (y / 5)) % 2 == 0; });
}

// Rings whose holes (and the cells inside them) straddle tiles.
Raster rings(int width, int height)
{
    return binaryOf(width, height, [](int x, int y) {
        // The pattern repeats every 40 pixels, with its centre between pixels at 19.5 so that the
        // shape is symmetric. A disc of radius 4 lies within the hole of a ring from 10 to 16, and
        // the black gap between them makes them two cells.
        const double dx = x % 40 - 19.5;
        const double dy = y % 40 - 19.5;
        const double r = std::sqrt(dx * dx + dy * dy);
        return (r > 10 && r < 16) || r < 4;
    });
}

// A micrograph-like grey picture: blobs of varied brightness on a gradient.
Raster blobs(int width, int height, int bits)
{
    const int top = (1 << bits) - 1;
    return greyOf(
        width, height,
        [&](int x, int y) {
            const double cx = x % 23 - 11.0 + (y / 23 % 3);
            const double cy = y % 19 - 9.0;
            const double d = std::sqrt(cx * cx + cy * cy);
            // Inside radius 7 the brightness runs from 0.55 up to 0.95, stepping with the blob's
            // place in the grid; outside it is 0.1. The gradient on the next line multiplies by
            // less than 1, so the result stays below `top`. At 8 bits the background at x = 0 is
            // 0.1 * 255 * 0.8 = 20.4, rounded to 20.
            const double level = d < 7 ? 0.55 + 0.4 * std::cos(d / 7) * ((x / 23 + y / 19) % 5) / 4 : 0.1;
            return int(std::lround(level * top * (0.8 + 0.2 * x / width)));
        },
        bits);
}

// The expected side of the comparisons. `cells` counts what the filter kept and `leftOut` the
// measured rest; `painted` is the work picture after the scan, so it carries the cells' colours.
struct WholeCount {
    std::int64_t cells = 0;
    std::int64_t leftOut = 0;
    std::string table;
    Picture painted;
};

// The whole picture's count, as a count of one picture held whole makes it.
WholeCount countWhole(const Raster& samples, const Raster* lines, const std::optional<ThresholdRule>& rule,
                      const CellFilter& filter, std::uint64_t seed)
{
    // The level is worked out from all samples at once, which is what a count in tiles has to
    // reproduce from partial sums.
    Picture work = rule ? thresholdPicture(samples, *rule, thresholdLevel(samples, *rule)) : toPicture(samples);
    std::shared_ptr<const IntensityPlane> intensity;
    // Tested while `work` is still as it came, before lines or frame are applied. Intensities are
    // read from `samples`, since a thresholded work picture no longer has the grey levels. Without
    // a rule, Luma is used.
    if (rule || !isBlackAndWhite(work))
        intensity = std::make_shared<IntensityPlane>(intensityPlane(samples, rule ? rule->intensity : Intensity::Luma));
    if (lines)
        prepareWorkPicture(work, toPicture(*lines));
    else
        frameWorkPicture(work, work.width(), work.height());
    FillColorSource colors(seed);
    // `work` is both input and output here: the scan paints the cells with colours drawn from
    // `colors`, so the copy returned below must be taken after this call.
    const MeasuredCount measured = scanAndMeasureCells(work, colors, {filter, intensity});
    std::ostringstream csv;
    writeCellsCsv(csv, measured.table, filter);
    return {measured.kept, measured.table.size() - measured.kept, csv.str(), work};
}

struct TiledRun {
    TiledCount count;
    std::string table;
};

// Takes the same picture, lines, rule and filter as countWhole, so the two results can be compared
// directly. With `table` false no table is asked for, and the returned text stays empty.
TiledRun countTiled(const Raster& samples, const Raster* lines, const std::optional<ThresholdRule>& rule,
                    const CellFilter& filter, int tile, int threads = 2, bool table = true)
{
    TiledCountRequest request = requestOver(samples, lines, rule, tile, threads);
    request.table = table;
    request.filter = filter;
    TiledRun run{countInTiles(request), {}};
    // The table is optional in the result, so it is tested before it is dereferenced.
    if (run.count.table) {
        std::ostringstream csv;
        writeCellsCsv(csv, *run.count.table, filter);
        run.table = csv.str();
    }
    return run;
}

// Holds a builder rather than a picture, so each shape is made only when its turn comes and is
// released before the next one.
struct Shape {
    const char* name;
    std::function<Raster()> make;
};

// The parameter is the tile's side in pixels.
class TiledAgainstWhole : public ::testing::TestWithParam<int> {};

TEST_P(TiledAgainstWhole, CountAndTableEqualTheWholePicturesOnEveryShape)
{
    const int tile = GetParam();
    const Shape shapes[] = {
        {"serpentine", [] { return serpentine(131, 97); }},
        {"checkerboard", [] { return checkerboard(120, 77); }},
        {"comb", [] { return comb(150, 90); }},
        {"noise 45 %", [] { return noise(173, 119, 0.45, 7); }},
        {"squares meeting at corners", [] { return cornerSquares(160, 125); }},
        {"rings", [] { return rings(203, 161); }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Raster picture = shape.make();
        // The whole count does not depend on the tile size; it is the fixed value that both tiled
        // runs below, with a table and without, must meet.
        const WholeCount whole = countWhole(picture, nullptr, std::nullopt, {}, 1);
        const TiledRun tiled = countTiled(picture, nullptr, std::nullopt, {}, tile);
        EXPECT_EQ(tiled.count.cells, whole.cells);
        EXPECT_EQ(tiled.table, whole.table);
        // A plain count reads its cells straight from the samples.
        EXPECT_EQ(countTiled(picture, nullptr, std::nullopt, {}, tile, 2, false).count.cells, whole.cells);
    }
}

// Side 1 makes every pixel a tile and every neighbour a seam. Sides 2 and 3 put seams through
// nearly everything. 61 leaves partial tiles at the edges, and 256 and 1000 exceed the largest
// shape, 203 x 161, so they take the path with one tile.
INSTANTIATE_TEST_SUITE_P(TileSides, TiledAgainstWhole, ::testing::Values(1, 2, 3, 61, 256, 1000));

// The split without a recipe: its smallest cell the whole picture's
// (from every region), or given; touching discs cut apart as the whole
// picture's split cuts them, across seams and tile corners.
TEST(TiledCount, TheSplitWithoutARecipeCutsAsTheWholePicture)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::array<double, 3>> discs;
    for (int i = 0; i < 35; ++i) {
        // Each round uses five draws, in declarator and then brace order, both of which the
        // language runs left to right, so the discs do not depend on the compiler's choice of
        // evaluation order.
        const double x = 10 + unit(random) * 200, y = 10 + unit(random) * 140, r = 5 + 6 * unit(random);
        discs.push_back({x, y, r});
        // The second disc sits 1.5 r to the right and up to r lower, with a radius of 0.7 r to 1.2
        // r. Level with the first, the centres are 1.5 r apart while the radii sum to at least 1.7
        // r, so the two overlap and give the split something to cut.
        discs.push_back({x + 1.5 * r, y + unit(random) * r, r * (0.7 + 0.5 * unit(random))});
    }
    const Raster picture = binaryOf(220, 160, [&](int x, int y) {
        return std::any_of(discs.begin(), discs.end(),
                           [&](const auto& d) { return std::hypot(x - d[0], y - d[1]) <= d[2]; });
    });
    for (const std::optional<double> smallest : {std::optional<double>{}, std::optional<double>{5.0}}) {
        SCOPED_TRACE(smallest ? "smallest cell given" : "smallest cell from the picture");
        const SplitChoice split{SplitSeeds::Auto, smallest};
        Picture work = toPicture(picture);
        std::optional<Picture> noLines;
        // Stands where countWhole would only frame the picture: the split has to be made in `work`
        // before the scan numbers the cells. `noLines` stays empty because this test has no lines.
        prepareCountWork(work, noLines, split, std::nullopt, nullptr);
        FillColorSource colors(1);
        // Its kept count must exceed the plain count of the same picture, checked below. Otherwise
        // the tiled runs could agree with it while neither side had cut anything.
        const MeasuredCount whole = scanAndMeasureCells(work, colors, {{}, nullptr});
        std::ostringstream wholeCsv;
        writeCellsCsv(wholeCsv, whole.table, {});
        // The split does cut.
        EXPECT_GT(whole.kept, countWhole(picture, nullptr, std::nullopt, {}, 1).cells);
        for (const int tile : {23, 61, 1000}) {
            SCOPED_TRACE(tile);
            TiledCountRequest request = requestOver(picture, nullptr, std::nullopt, tile, 2);
            // Needed for the dereference of `tiled.table` further down; without it there may be no
            // table to read.
            request.table = true;
            request.split = split;
            const TiledCount tiled = countInTiles(request);
            std::ostringstream tiledCsv;
            writeCellsCsv(tiledCsv, *tiled.table, {});
            EXPECT_EQ(tiled.cells, whole.kept);
            EXPECT_EQ(tiledCsv.str(), wholeCsv.str());
        }
    }
}

TEST(TiledCount, KnownCountsOfTheShapes)
{
    // Independent of either count: what the shapes hold by construction.
    EXPECT_EQ(countTiled(serpentine(131, 97), nullptr, std::nullopt, {}, 7).count.cells, 1);
    // With tiles of 7, the joining row 88 lies in the last of 13 tile rows, so the teeth are
    // merged only there.
    EXPECT_EQ(countTiled(comb(150, 90), nullptr, std::nullopt, {}, 7).count.cells, 1);
    // Inside the frame (1..118 x 1..75) every other pixel is white.
    EXPECT_EQ(countTiled(checkerboard(120, 77), nullptr, std::nullopt, {}, 7).count.cells, (118 * 75 + 1) / 2);
}

// The level must be settled over all tiles before any tile is thresholded; a level found per tile
// would shift with the gradient and change cells at the seams. The expected level is computed
// directly from the raster.
TEST(TiledCount, ThresholdLevelAndIntensitiesComeFromTheWholePicture)
{
    for (const int bits : {8, 12, 16}) {
        SCOPED_TRACE(bits);
        const Raster picture = blobs(211, 157, bits);
        // Each method derives its level from the same picture in its own way, so agreement for one
        // would not prove the summed histogram right for the others.
        for (const ThresholdMethod method : {ThresholdMethod::Auto, ThresholdMethod::Li, ThresholdMethod::Triangle}) {
            ThresholdRule rule;
            rule.method = method;
            const WholeCount whole = countWhole(picture, nullptr, rule, {}, 1);
            // A tile of one pixel sums a histogram of every level per pixel:
            // at 8 bits only.
            for (const int tile : {bits == 8 ? 1 : 2, 17, 64, 500}) {
                SCOPED_TRACE(tile);
                const TiledRun tiled = countTiled(picture, nullptr, rule, {}, tile);
                EXPECT_EQ(*tiled.count.level, thresholdLevel(picture, rule));
                EXPECT_EQ(tiled.count.cells, whole.cells);
                EXPECT_EQ(tiled.table, whole.table);
            }
        }
    }
}

TEST(TiledCount, GreyPictureWithoutThresholdKeepsItsIntensitiesAndPureBlackAndWhiteHasNone)
{
    // Pure white cells in a grey surround: the table has intensities.
    const Raster grey = greyOf(90, 70, [](int x, int y) { return (x / 6 + y / 5) % 3 == 0 ? 255 : 40 + (x + y) % 50; });
    const WholeCount whole = countWhole(grey, nullptr, std::nullopt, {}, 1);
    // Makes sure the whole count really has intensity columns; two tables lacking them would also
    // be equal and prove nothing.
    ASSERT_NE(whole.table.find("mean"), std::string::npos);
    EXPECT_EQ(countTiled(grey, nullptr, std::nullopt, {}, 13).table, whole.table);
    // A single grey pixel in the last tile is enough for intensities.
    Raster binary = checkerboard(90, 70);
    // x = 88 and y = 68 lie in the last tile of the 7 x 6 grid and just inside the frame. Up to
    // that tile everything looks black and white, so the choice to report intensities cannot be
    // made from the earlier tiles.
    binary.row(68)[88] = 100;
    EXPECT_EQ(countTiled(binary, nullptr, std::nullopt, {}, 13).table,
              countWhole(binary, nullptr, std::nullopt, {}, 1).table);
}

TEST(TiledCount, LinesAndFilterApplyAcrossSeams)
{
    const Raster picture = rings(203, 161);
    // Black lines cutting rings apart, crossing tiles.
    const Raster lines = greyOf(203, 161, [](int x, int y) { return x == 57 || y == 2 * x % 161 ? 0 : 255; });
    CellFilter filter;
    // An uncut ring covers about 490 pixels, above the upper limit of 400, while a central disc
    // covers 52 and can stay. Areas therefore have to be summed over all tiles first: a ring
    // judged by one tile's share could wrongly pass.
    filter.minArea = 20;
    filter.maxArea = 400;
    filter.excludeEdges = true;
    const WholeCount whole = countWhole(picture, &lines, std::nullopt, filter, 1);
    // Guards the test itself: if the filter dropped nothing, equal counts would say nothing about
    // filtering.
    ASSERT_GT(whole.leftOut, 0);
    for (const int tile : {3, 40, 1000}) {
        SCOPED_TRACE(tile);
        const TiledRun tiled = countTiled(picture, &lines, std::nullopt, filter, tile);
        EXPECT_EQ(tiled.count.cells, whole.cells);
        EXPECT_EQ(tiled.count.leftOut, whole.leftOut);
        EXPECT_EQ(tiled.table, whole.table);
    }
}

TEST(TiledCount, SavedTilesHoldTheWholeCountsColours)
{
    const std::string saved = ::testing::TempDir() + "tiled_count_save.tif";
    // The rectangles give ordinary cells, and the product term adds full white lines wherever x or
    // y is a multiple of 37, plus scattered pixels. The other pixels stay between 20 and 219, so
    // they never reach white.
    const Raster picture = greyOf(211, 150, [](int x, int y) {
        return (x / 9 + y / 7) % 3 == 0 || (x * y) % 37 == 0 ? 255 : 20 + (x + 3 * y) % 200;
    });
    CellFilter dropsSome;
    dropsSome.minArea = 10;
    for (const CellFilter& filter : {CellFilter{}, dropsSome}) {
        // The seed 77 must match `request.seed` below. Colours are drawn from a seeded source, so
        // the pixels can agree only when both counts start from the same seed and give each cell
        // the same draw.
        const WholeCount whole = countWhole(picture, nullptr, std::nullopt, filter, 77);
        for (const int tile : {16, 61, 1000}) {
            SCOPED_TRACE(tile);
            auto held = std::make_shared<const Raster>(picture);
            TiledCountRequest request;
            // Each call opens a new reader over the one shared raster. The lambda holds its own
            // reference, so the pixels live as long as the request does.
            request.openPicture = [held] { return std::make_unique<HeldRegions>(held, "picture"); };
            request.tile = tile;
            request.filter = filter;
            request.save = saved;
            request.seed = 77;
            EXPECT_EQ(countInTiles(request).cells, whole.cells);
            // Reads the file back rather than trusting the count, and does so in the same round,
            // because each round saves under the same name.
            EXPECT_TRUE(samePixels(toPicture(readRaster(saved)), whole.painted));
        }
    }
}

TEST(TiledCount, PlainCountsTakeOnlyPixelsWhiteInEveryChannelAtAnyDepth)
{
    for (const int bits : {1, 4, 8, 12, 16}) {
        SCOPED_TRACE(bits);
        const int top = (1 << bits) - 1;
        std::mt19937 draw(static_cast<unsigned>(bits));
        Raster grey = greyRaster(97, 71, bits);
        // Copied for its size and depth; its samples are then enlarged to three per pixel and
        // filled separately from the grey ones.
        Raster colour = grey;
        colour.kind = SampleKind::Rgb;
        colour.samples.resize(grey.samples.size() * 3);
        // About a third of the grey samples are forced to the top level. At 16 bits a free draw
        // would hit it only once in 65536, leaving almost no cells to count.
        for (std::uint16_t& v : grey.samples)
            v = draw() % 3 == 0 ? std::uint16_t(top) : std::uint16_t(draw() % (top + 1));
        // Near-white colours: one channel below the top keeps a pixel out.
        for (std::uint16_t& v : colour.samples)
            v = draw() % 5 == 0 ? std::uint16_t(draw() % (top + 1)) : std::uint16_t(top);
        // The tiled runs ask for no table, so they read white straight from the samples, while the
        // whole count goes through a converted picture. Both must agree on what counts as white at
        // each depth.
        for (const Raster* picture : {&grey, &colour})
            for (const int tile : {bits == 8 ? 1 : 3, 64})
                EXPECT_EQ(countTiled(*picture, nullptr, std::nullopt, {}, tile, 2, false).count.cells,
                          countWhole(*picture, nullptr, std::nullopt, {}, 1).cells);
    }
}

TEST(TiledCount, OneThreadAndManyAgree)
{
    const Raster picture = noise(300, 200, 0.5, 3);
    // Tiles of 37 split the picture into 9 x 6 = 54, enough for four threads to finish them in
    // varying order. Comparing tables and not just counts also catches an order of cells that
    // depends on timing.
    const std::string one = countTiled(picture, nullptr, std::nullopt, {}, 37, 1).table;
    EXPECT_EQ(countTiled(picture, nullptr, std::nullopt, {}, 37, 4).table, one);
}

TEST(TiledCount, LinesOfAnotherSizeAreRefused)
{
    const Raster picture = checkerboard(40, 30);
    const Raster lines = checkerboard(41, 30);
    try {
        countTiled(picture, &lines, std::nullopt, {}, 16);
        // Reached only if nothing was thrown; without it the test would pass when the lines were
        // accepted.
        FAIL() << "lines of another size were taken";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "lines: the lines picture is 41 x 30, but picture is 40 x 30");
    }
}

TEST(TiledCount, PicturesSmallerThanTheFrameHaveNoCells)
{
    // The first entry spells out std::pair so that the bare braces after it take the same type. A
    // frame one pixel wide leaves 1 x 1, 2 x 5 and 1 x 40 with no inside, while 3 x 3 still has
    // the pixel (1, 1), so the expected value comes from countWhole and is not a fixed zero.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 5}, {3, 3}, {1, 40}}) {
        const Raster white = binaryOf(w, h, [](int, int) { return true; });
        EXPECT_EQ(countTiled(white, nullptr, std::nullopt, {}, 2).count.cells,
                  countWhole(white, nullptr, std::nullopt, {}, 1).cells);
    }
}

// The whole picture's cell numbers, as labelCells gives them.
std::vector<std::uint32_t> wholeLabels(const Raster& samples, const Raster* lines,
                                       const std::optional<ThresholdRule>& rule)
{
    // Prepares the picture in the same steps as countWhole, but numbers the cells without painting
    // or filtering them.
    Picture work = rule ? thresholdPicture(samples, *rule, thresholdLevel(samples, *rule)) : toPicture(samples);
    if (lines)
        prepareWorkPicture(work, toPicture(*lines));
    else
        frameWorkPicture(work, work.width(), work.height());
    std::vector<std::uint32_t> labels;
    labelCells(work, labels);
    return labels;
}

// The cell numbers a count in tiles hands over, put together; pixels no tile
// handed over stay at a number no cell has.
std::vector<std::uint32_t> tiledLabels(const Raster& samples, const Raster* lines,
                                       const std::optional<ThresholdRule>& rule, const CellFilter& filter, int tile,
                                       int threads)
{
    constexpr std::uint32_t unset = 0xFFFFFFFF;
    std::vector<std::uint32_t> labels(std::size_t(samples.width) * std::size_t(samples.height), unset);
    TiledCountRequest request = requestOver(samples, lines, rule, tile, threads);
    request.filter = filter;
    // The callback may run on several threads at once. Only the shared counter needs the lock:
    // tiles cover separate pixels, so their writes go to separate elements of `labels`.
    std::mutex lock;
    int calls = 0;
    request.cellNumbers = [&](const PixelRect& rect, const std::uint32_t* cells) {
        {
            const std::lock_guard counting(lock);
            ++calls;
        }
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                // Turns the tile's own coordinates into a place in the whole picture: the target
                // is indexed by the picture's width, the source by the tile's. The casts come
                // before the multiplication so that large pictures cannot overflow an int.
                std::uint32_t& at = labels[std::size_t(rect.y + y) * std::size_t(samples.width) + std::size_t(rect.x + x)];
                // A pixel handed over twice keeps the mark no cell has.
                at = at == unset ? cells[std::size_t(y) * std::size_t(rect.width) + std::size_t(x)] : unset - 1;
            }
    };
    countInTiles(request);
    TileGrid grid{samples.width, samples.height, tile};
    // One call per tile is required, whatever the tile holds. A 131 x 97 picture in tiles of 61
    // makes 3 x 2 = 6 calls.
    EXPECT_EQ(std::size_t(calls), grid.count());
    return labels;
}

TEST(TiledCount, CellNumbersHandedOverPerTileMakeUpTheWholePicturesLabels)
{
    const Raster ringsPicture = rings(203, 161);
    const Raster lines = greyOf(203, 161, [](int x, int y) { return x == 57 || y == 2 * x % 161 ? 0 : 255; });
    const Raster grey = blobs(211, 157, 12);
    CellFilter filter;
    filter.minArea = 20;
    filter.excludeEdges = true;
    ThresholdRule rule;
    // Points to pictures that are locals of this test, so they have to be declared before the
    // array and outlive the loop.
    struct Case {
        const char* name;
        const Raster* picture;
        const Raster* lines;
        std::optional<ThresholdRule> rule;
        CellFilter filter;
    };
    const Raster serpent = serpentine(131, 97);
    const Raster speckle = noise(173, 119, 0.45, 7);
    const Case cases[] = {
        {"serpentine", &serpent, nullptr, std::nullopt, {}},
        {"noise", &speckle, nullptr, std::nullopt, {}},
        // Cells left out keep their numbers.
        {"rings with lines and a filter", &ringsPicture, &lines, std::nullopt, filter},
        {"grey with a threshold", &grey, nullptr, rule, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No filter is passed here, although the tiled side gets one: numbers are given before
        // cells are left out, and the filter must not renumber them.
        const std::vector<std::uint32_t> whole = wholeLabels(*c.picture, c.lines, c.rule);
        for (const int tile : {1, 3, 61, 1000}) {
            SCOPED_TRACE(tile);
            EXPECT_EQ(tiledLabels(*c.picture, c.lines, c.rule, c.filter, tile, 2), whole);
        }
    }
}

TEST(TiledCount, RunsOfTileRowsCountedApartAndSentAsBytesJoinToTheWholeCount)
{
    const Raster picture = rings(203, 161);
    auto held = std::make_shared<const Raster>(picture);
    TiledCountRequest request;
    request.openPicture = [held] { return std::make_unique<HeldRegions>(held, "picture"); };
    request.tile = 23;
    request.table = true;
    request.threshold = ThresholdRule{};
    const TileGrid grid = tileGridOf(request);
    // 161 / 23 is exactly 7. The runs below are written for seven tile rows, so any other grid
    // would make the rest of the test meaningless.
    ASSERT_EQ(grid.down(), 7);
    // Runs as workers would take them: of several sizes, finished in any order.
    const std::pair<int, int> runs[] = {{4, 3}, {0, 1}, {1, 3}};
    std::vector<std::uint64_t> histogram;
    for (const auto& [first, rows] : runs) {
        const std::vector<std::uint64_t> part = histogramOfTileRows(request, grid, first, rows);
        // The first part sets the size, filled with zeros; later parts have the same number of
        // levels and leave it unchanged. Adding level by level gives the same sums in any order of
        // runs.
        histogram.resize(part.size());
        for (std::size_t v = 0; v < part.size(); ++v)
            histogram[v] += part[v];
    }
    // All runs must have added their histograms before this point, because counting any of them
    // needs the level of the whole picture.
    const std::uint32_t level = levelOfHistogram(request, histogram);
    EXPECT_EQ(level, thresholdLevel(picture, *request.threshold));
    std::vector<TileRowsCount> counted;
    // Each run passes through bytes and back, so anything the encoding dropped would show up in
    // the joined table.
    for (const auto& [first, rows] : runs)
        counted.push_back(decodeTileRows(encodeTileRows(countTileRows(request, grid, level, first, rows)), "part"));
    const TiledCount joined = joinTileRows(request, level, std::move(counted));
    std::ostringstream csv;
    writeCellsCsv(csv, *joined.table);
    EXPECT_EQ(csv.str(), countWhole(picture, nullptr, request.threshold, {}, 1).table);
}

TEST(TiledCount, RunsThatDoNotMakeUpThePictureAreNotJoined)
{
    auto held = std::make_shared<const Raster>(rings(100, 100));
    TiledCountRequest request;
    request.openPicture = [held] { return std::make_unique<HeldRegions>(held, "picture"); };
    request.tile = 30;
    const TileGrid grid = tileGridOf(request);
    // Tiles of 30 over 100 pixels make four tile rows. These runs hold row 0 and rows 2 to 3, so
    // row 1 is missing and cells could not be followed across it.
    std::vector<TileRowsCount> gap;
    gap.push_back(countTileRows(request, grid, 0, 0, 1));
    gap.push_back(countTileRows(request, grid, 0, 2, 2));
    EXPECT_THROW(joinTileRows(request, std::nullopt, std::move(gap)), std::invalid_argument);
    std::vector<std::uint8_t> bytes = encodeTileRows(countTileRows(request, grid, 0, 0, 4));
    // Cuts very early, in the middle and one byte before the end. The last is the strictest: a
    // reader has to notice that a single byte is missing instead of returning a count that is
    // nearly complete.
    for (const std::size_t cut : {std::size_t(3), bytes.size() / 2, bytes.size() - 1})
        EXPECT_THROW(decodeTileRows(std::span(bytes.data(), cut), "part"), FileError);
}

} // namespace
} // namespace isletrix

namespace isletrix {
namespace {

TEST(TileBudget, MemorySizesReadAsWritten)
{
    // Units are powers of 1024 in either case, with an optional B, and fractions are allowed where
    // they give whole bytes: 1.5g is 1.5 * 2^30 = 3 * 2^29. A bare 0.5 would be half a byte and is
    // refused, as are signs, exponents, unknown units and a unit without a number.
    const std::pair<const char*, std::optional<std::uint64_t>> sizes[] = {
        {"2G", 2ull << 30}, {"1.5g", 3ull << 29}, {"512M", 512ull << 20}, {"300000000", 300000000},
        {"64kB", 64ull << 10}, {".5G", 1ull << 29}, {"1T", 1ull << 40},
        {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"-1", std::nullopt},
        {"1e9", std::nullopt}, {"inf", std::nullopt}, {"0.5", std::nullopt}, {"2X", std::nullopt}, {"G", std::nullopt}};
    for (const auto& [text, bytes] : sizes)
        EXPECT_EQ(parseMemorySize(text), bytes) << text;
}

} // namespace
} // namespace isletrix
