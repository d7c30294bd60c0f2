// The micrograph recipe counted tile by tile against the same recipe on the
// whole picture: the same count and table at any tile size, however the
// tiles cut the objects, their holes and the background under them.

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/count_work.h"
#include "analysis/measure/cells_csv.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/prepare/background.h"
#include "analysis/tiles/held_regions.h"
#include "analysis/tiles/tiled_count.h"
#include "held_tiles_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <random>
#include <sstream>

namespace isletrix {
namespace {

// Synthetic nuclei: discs and rings of many brightnesses, some touching,
// some saturated, on light that rises across the picture, with noise.
Raster nuclei(int width, int height, int bits, unsigned seed, bool colour = false, double scale = 1)
{
    Raster raster = greyRaster(width, height, bits);
    if (colour) {
        raster.kind = SampleKind::Rgb;
        raster.samples.resize(raster.area() * 3);
    }
    const double top = double(raster.maxSample());
    // The same seed gives the same picture within a run, so the whole and the tiled count see
    // equal samples.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    struct Disc {
        double x, y, r, brightness;
        bool ring;
    };
    std::vector<Disc> discs;
    // One disc for every 150 pixels at scale 1: 230 by 170 gives 260 discs with radii from 2.5 to
    // 6.5. A tenth have full brightness and a fifth are rings. The braces fix the order in which
    // the random numbers are drawn.
    for (int i = 0; i < int(width * height / (150 * scale * scale)); ++i)
        discs.push_back({unit(random) * width, unit(random) * height, (2.5 + 4 * unit(random)) * scale,
                         unit(random) < 0.1 ? 1.0 : 0.25 + 0.5 * unit(random), unit(random) < 0.2});
    // Light is summed as fractions of the largest sample. The ground alone runs from 0.05 at the
    // left to at most 0.25 at the right, noise included.
    std::vector<double> light(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            light[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 0.05 + 0.15 * x / width + 0.05 * unit(random);
    // Discs add to what is already there, so where they overlap the sum can pass 1. The loop
    // bounds cut discs at the picture's edges.
    for (const Disc& d : discs)
        for (int y = std::max(0, int(d.y - d.r)); y <= std::min(height - 1, int(d.y + d.r)); ++y)
            for (int x = std::max(0, int(d.x - d.r)); x <= std::min(width - 1, int(d.x + d.r)); ++x) {
                const double r = std::hypot(x - d.x, y - d.y);
                // A ring leaves out everything nearer than half its radius, which gives the hole
                // filling something to fill.
                if (r <= d.r && !(d.ring && r < d.r / 2))
                    light[std::size_t(y) * std::size_t(width) + std::size_t(x)] += d.brightness;
            }
    for (std::size_t i = 0; i < light.size(); ++i) {
        // Without the limit of 1, a bright overlap would exceed the largest sample and could wrap
        // round in 16 bits.
        const auto v = std::uint16_t(std::lround(std::min(light[i], 1.0) * top));
        if (!colour) {
            raster.samples[i] = v;
            continue;
        }
        // Haematoxylin-like: dark blue nuclei on pale pink.
        raster.samples[3 * i] = std::uint16_t(top - v * 0.6);
        // Green loses most and blue least. A full 8-bit value of 255 becomes red 102, green 51 and
        // blue 178, and since v is at most top no channel goes below zero.
        raster.samples[3 * i + 1] = std::uint16_t(top - v * 0.8);
        raster.samples[3 * i + 2] = std::uint16_t(top - v * 0.3);
    }
    return raster;
}

ThresholdRule recipeRule(double diameter)
{
    ThresholdRule rule;
    // The recipe is optional and has to exist before its diameter is set. Its other steps keep
    // their defaults unless a case changes them.
    rule.recipe.emplace();
    rule.recipe->diameter = diameterAround(diameter);
    return rule;
}

// What both ways of counting are reduced to for comparison. The table is the CSV text, so a
// difference in the order of the cells or in any printed measurement shows, even when the totals
// agree.
struct Counted {
    std::int64_t cells = 0;
    std::int64_t leftOut = 0;
    std::string table;
};

// The recipe on the whole picture, as a count of one picture makes it.
Counted countWhole(const Raster& samples, const Raster* lines, const ThresholdRule& rule, const CellFilter& chosen,
                   const std::optional<SplitChoice>& split = std::nullopt)
{
    // The brightness is asked for only when the split's seeds need it. Without a split the last
    // argument is false.
    CountSource source = countSourceOf(std::make_shared<const Raster>(samples), "picture", rule, true,
                                       split && splitNeedsBrightness(split->seeds, true));
    std::optional<Picture> drawn;
    if (lines)
        drawn = toPicture(*lines);
    // The lines and the split have to be worked in before the scan below, which counts and
    // measures what the picture then holds.
    prepareCountWork(source.picture, drawn, split, source.sizes, source.brightness.get());
    const CellFilter filter = countFilter(chosen, source.sizes);
    FillColorSource colors(1);
    const MeasuredCount measured = scanAndMeasureCells(source.picture, colors, {filter, source.intensity});
    std::ostringstream csv;
    writeCellsCsv(csv, measured.table, filter);
    // The measured table also holds the cells the filter rejected, so those left out are its size
    // less the ones kept.
    return {measured.kept, measured.table.size() - measured.kept, csv.str()};
}

// Regions held in memory but offered as a file read as a stream of rows is.
class StreamedRegions : public HeldRegions {
public:
    using HeldRegions::HeldRegions;
    // This answer is the only difference from HeldRegions, so the streamed path is tested on the
    // same samples.
    bool randomAccess() const override { return false; }
};

// Counts the same samples in tiles of the given side and reduces the result to the same three
// values as countWhole. Two threads are the default, so the comparisons also require that the
// result does not depend on the order in which tiles finish.
Counted countTiled(const Raster& samples, const Raster* lines, const ThresholdRule& rule, const CellFilter& chosen,
                   int tile, int threads = 2, bool streamed = false,
                   const std::optional<SplitChoice>& split = std::nullopt)
{
    TiledCountRequest request = requestOver(samples, lines, rule, tile, threads);
    if (streamed) {
        auto held = std::make_shared<const Raster>(samples);
        // Each call makes a new reader. All of them share one copy of the samples, which the
        // captured pointer keeps alive.
        request.openPicture = [held] { return std::make_unique<StreamedRegions>(held, "picture"); };
    }
    // The table has to be requested, because it is dereferenced below.
    request.table = true;
    request.split = split;
    // The filter is made before counting, so it can use only the sizes the rule itself gives,
    // while countWhole takes them from the prepared source.
    request.filter = countFilter(chosen, givenSizes(rule));
    const TiledCount counted = countInTiles(request);
    std::ostringstream csv;
    writeCellsCsv(csv, *counted.table, request.filter);
    return {counted.cells, counted.leftOut, csv.str()};
}

void expectSameCount(const Raster& picture, const Raster* lines, const ThresholdRule& rule, const CellFilter& filter,
                     std::initializer_list<int> tiles)
{
    const Counted whole = countWhole(picture, lines, rule, filter);
    // Two counts that both found nothing would agree, so the picture must hold some cells for the
    // comparison to mean anything.
    ASSERT_GT(whole.cells, 3);
    for (const int tile : tiles) {
        SCOPED_TRACE("tile " + std::to_string(tile));
        const Counted tiled = countTiled(picture, lines, rule, filter, tile);
        EXPECT_EQ(tiled.cells, whole.cells);
        EXPECT_EQ(tiled.leftOut, whole.leftOut);
        EXPECT_EQ(tiled.table, whole.table);
    }
}

// A giant bright object, far wider than any cell: its objects and holes
// reach past every tile's first margin.
Raster withGiant(Raster raster, int cx, int cy, int radius)
{
    const auto top = std::uint16_t(raster.maxSample());
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x) {
            const double r = std::hypot(x - cx, y - cy);
            // The disc has a slit 3 pixels wide in its right half, starting at a third of the
            // radius. At radius 120 it lies between 40 and 43 pixels from the centre, a long
            // curved hole closed in on all sides. Inside the slit the picture stays as it was.
            if (r < radius && !(r > radius / 3.0 && r < radius / 3.0 + 3 && x > cx))
                for (int c = 0; c < raster.channels(); ++c)
                    raster.samples[(std::size_t(y) * std::size_t(raster.width) + std::size_t(x)) * std::size_t(raster.channels()) + std::size_t(c)] = std::uint16_t(top * 3 / 4);
        }
    return raster;
}

// One picture and rule with the tile sides to try. Both are functions, so a picture is made only
// when its case runs.
struct RecipeCase {
    const char* name;
    std::function<Raster()> picture;
    std::function<ThresholdRule()> rule;
    std::vector<int> tiles;
};

TEST(RecipeTiles, TheRecipesCellsEqualTheWholePicturesAtAnyTileSide)
{
    // The sides are mostly odd or prime, so that tile borders fall at changing places in the
    // objects and the background blocks. A side of 1000 is larger than its picture, which makes
    // the whole picture one tile.
    const RecipeCase cases[] = {
        {"small cells, background in whole pixels", [] { return nuclei(230, 170, 8, 3); }, [] { return recipeRule(8); },
         {7, 61, 64, 100, 1000}},
        {"background in blocks of 2", [] { return nuclei(260, 190, 8, 4); }, [] { return recipeRule(12); },
         {17, 61, 128}},
        {"16 bits, background in blocks of 5", [] { return nuclei(300, 260, 16, 8); }, [] { return recipeRule(26); },
         {23, 97, 256}},
        {"a giant object wider than the margins",
         [] { return withGiant(nuclei(400, 300, 8, 9), 200, 150, 120); }, [] { return recipeRule(8); }, {31, 100}},
        {"no background, no smoothing, no holes filled", [] { return nuclei(200, 150, 8, 10); },
         [] {
             ThresholdRule rule = recipeRule(10);
             // With these steps off, the tiles have to agree on the plain samples and the
             // threshold alone.
             rule.recipe->background = StepSize::off();
             rule.recipe->smoothing = StepSize::off();
             rule.recipe->fillHoles = false;
             return rule;
         },
         {13, 64}},
        {"given steps, Otsu at 1.2", [] { return nuclei(200, 150, 8, 11); },
         [] {
             ThresholdRule rule = recipeRule(10);
             rule.recipe->background = StepSize::given(33);
             rule.recipe->smoothing = StepSize::given(2.5);
             rule.method = ThresholdMethod::Otsu;
             // Otsu's level depends on the histogram of the whole picture, so tiles that each
             // chose their own would give another table.
             rule.factor = 1.2;
             return rule;
         },
         {29, 64}},
        {"a given level", [] { return nuclei(200, 150, 8, 12); },
         [] {
             ThresholdRule rule = recipeRule(10);
             // A given level replaces the one worked out from the picture.
             rule.level = 30;
             return rule;
         },
         {41}},
        {"dark cells",
         [] {
             Raster picture = nuclei(200, 150, 8, 13);
             // Inverting the 8-bit samples turns the bright nuclei into dark ones on a light
             // ground, for example 200 into 55.
             for (std::uint16_t& v : picture.samples)
                 v = std::uint16_t(255 - v);
             return picture;
         },
         [] {
             ThresholdRule rule = recipeRule(10);
             rule.cells = CellTone::Dark;
             return rule;
         },
         {41}},
        {"a stain's amount in brightfield", [] { return nuclei(210, 160, 8, 14, true); },
         [] {
             ThresholdRule rule = recipeRule(10);
             rule.stain = Stain::Hematoxylin;
             return rule;
         },
         {37, 128}},
    };
    for (const RecipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int>& tiles = c.tiles;
        const Raster picture = c.picture();
        const ThresholdRule rule = c.rule();
        // The whole count is made once per case and serves as the reference for every tile side.
        const Counted whole = countWhole(picture, nullptr, rule, {});
        ASSERT_GT(whole.cells, 3);
        for (const int tile : tiles) {
            SCOPED_TRACE("tile " + std::to_string(tile));
            const Counted tiled = countTiled(picture, nullptr, rule, {}, tile);
            EXPECT_EQ(tiled.cells, whole.cells);
            EXPECT_EQ(tiled.leftOut, whole.leftOut);
            EXPECT_EQ(tiled.table, whole.table);
        }
    }
}

TEST(RecipeTiles, LinesFilterAndAStreamedPictureAsTheWholeCount)
{
    const Raster picture = withGiant(nuclei(260, 200, 8, 21), 130, 100, 70);
    Raster lines = greyRaster(picture.width, picture.height, 8);
    // Lines are 0 on a ground of 255. The upright one at x = 64 lies in the first column of the
    // second tile when the side is 64, and the slanting one crosses tile borders at changing
    // places.
    for (int y = 0; y < lines.height; ++y)
        for (int x = 0; x < lines.width; ++x)
            lines.samples[std::size_t(y) * std::size_t(lines.width) + std::size_t(x)] =
                (x == 64 || y == 3 * x / 2 - 40) ? 0 : 255;
    CellFilter chosen;
    chosen.excludeEdges = true;
    // The giant covers some 15,000 pixels, far above this limit, so a tile that measured only its
    // own piece could wrongly keep it.
    chosen.maxArea = 120;
    const ThresholdRule rule = recipeRule(9);
    const Counted whole = countWhole(picture, &lines, rule, chosen);
    // Makes sure the filter rejects something, since otherwise the tables would not test it.
    ASSERT_GT(whole.leftOut, 0);
    for (const int tile : {19, 64}) {
        SCOPED_TRACE(tile);
        const Counted tiled = countTiled(picture, &lines, rule, chosen, tile);
        EXPECT_EQ(tiled.cells, whole.cells);
        EXPECT_EQ(tiled.table, whole.table);
        // Read as a stream, the picture is set aside for the regions its
        // tiles' cells need beyond their band.
        const Counted streamed = countTiled(picture, &lines, rule, chosen, tile, 2, true);
        EXPECT_EQ(streamed.table, whole.table);
    }
}

// Known by construction, whatever either count says: separate discs of
// many brightnesses on light rising across the picture are one cell each.
TEST(RecipeTiles, SeparateDiscsOnUnevenLightAreOneCellEach)
{
    const int across = 14, down = 9, pitch = 25;
    Raster picture = greyRaster(across * pitch, down * pitch, 16);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const int column = x / pitch, row = y / pitch;
            // Each disc is centred at (12,12) in its square of 25 and is 13 pixels wide, which
            // leaves 12 pixels to the next, so no two touch.
            const double r = std::hypot(x % pitch - 12.0, y % pitch - 12.0);
            const double light = 3000 + 8000.0 * x / picture.width;
            // The faintest disc adds 14000, more than the 8000 by which the light rises across the
            // picture. The brightest adds 38000, and with the light the sum stays below 49000,
            // within 16 bits.
            const double disc = r < 7 ? 14000 + 3000 * ((column * 7 + row * 3) % 9) : 0;
            picture.samples[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)] =
                std::uint16_t(light + disc);
        }
    // The expected number is 14 * 9 = 126. A side of 400 takes in the whole 350 by 225 picture.
    for (const int tile : {13, 50, 400})
        EXPECT_EQ(countTiled(picture, nullptr, recipeRule(14), {}, tile).cells, across * down) << tile;
}

// Nuclei crowded so that many touch: what the split cuts apart.
Raster crowded(int width, int height, int bits, unsigned seed, double scale = 1)
{
    Raster raster = nuclei(width, height, bits, seed, false, scale);
    // A different seed keeps the pairs from repeating the random numbers that placed the nuclei.
    std::mt19937 random(seed + 100);
    std::uniform_real_distribution<double> unit(0, 1);
    const double top = double(raster.maxSample());
    for (int i = 0; i < int(width * height / (250 * scale * scale)); ++i) {
        const double cx = unit(random) * width, cy = unit(random) * height, r = (4 + 3 * unit(random)) * scale;
        // Centres 1.6 radii apart are closer than two radii, so the discs of a pair overlap: with
        // r = 5 they are 8 apart and share 2 pixels of width.
        const double gap = 1.6 * r;
        for (const double dx : {0.0, gap})
            for (int y = std::max(0, int(cy - r)); y <= std::min(height - 1, int(cy + r)); ++y)
                for (int x = std::max(0, int(cx + dx - r)); x <= std::min(width - 1, int(cx + dx + r)); ++x) {
                    const double d = std::hypot(x - cx - dx, y - cy);
                    if (d <= r) {
                        std::uint16_t& v = raster.samples[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                        // The added brightness falls from 0.6 of the top at a centre to 0.1 at the
                        // rim. Halfway between two centres d / r is 0.8 and each disc adds 0.2,
                        // together 0.4, so a dip lies between the two peaks for brightness seeds
                        // to find.
                        v = std::uint16_t(std::min(top, v + top * 0.5 * (1.2 - d / r)));
                    }
                }
    }
    return raster;
}

TEST(RecipeTiles, TheSplitCutsAsTheWholePictureAtAnyTileSide)
{
    struct SplitCase {
        const char* name;
        SplitSeeds seeds;
        double diameter;
        std::vector<int> tiles;
    };
    const SplitCase cases[] = {
        {"seeds chosen per region", SplitSeeds::Auto, 10, {13, 64, 1000}},
        {"seeds on the shape", SplitSeeds::Shape, 10, {29, 97}},
        {"seeds on the brightness", SplitSeeds::Intensity, 10, {31, 128}},
        {"wide cells, the brightness blurred in blocks", SplitSeeds::Auto, 60, {181}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same crowd at the cells' scale, a smaller part of it for the
        // widest.
        const double scale = c.diameter / 10, part = scale > 1 ? 0.5 : 1;
        // For a diameter of 60 the scale is 6 and the part 0.5, which gives 900 by 660 pixels. For
        // 10 it is 300 by 220.
        const Raster picture = crowded(int(300 * scale * part), int(220 * scale * part), 8, 31, scale);
        const SplitChoice split{c.seeds, std::nullopt};
        const ThresholdRule rule = recipeRule(c.diameter);
        const Counted whole = countWhole(picture, nullptr, rule, {}, split);
        // If the split changed nothing, the comparisons below would pass without testing it.
        ASSERT_GT(whole.cells, 3);
        // The split does cut.
        EXPECT_NE(whole.table, countWhole(picture, nullptr, rule, {}).table);
        for (const int tile : c.tiles) {
            SCOPED_TRACE(tile);
            const Counted tiled = countTiled(picture, nullptr, rule, {}, tile, 2, false, split);
            EXPECT_EQ(tiled.cells, whole.cells);
            EXPECT_EQ(tiled.table, whole.table);
        }
    }
}

// With a side of 1 every pixel is a tile of its own, 1968 in all, so each object has to be joined
// across borders. Sides 2 and 3 leave a narrower last row of tiles, as 41 divides by neither.
TEST(RecipeTiles, TinyTilesOnASmallPicture)
{
    const Raster picture = nuclei(48, 41, 8, 5);
    expectSameCount(picture, nullptr, recipeRule(6), {}, {1, 2, 3});
}

} // namespace
} // namespace isletrix
