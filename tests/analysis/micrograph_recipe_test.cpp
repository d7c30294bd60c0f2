#include "analysis/count/cell_count.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/prepare/background.h"
#include "analysis/prepare/fill_holes.h"
#include "analysis/prepare/gaussian.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/split_proposals.h"
#include "tests/sketch.h"
#include "tests/synthetic_micrograph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

using namespace isletrix;

namespace {

// The cells a count of the ruled picture keeps, the recipe's size filter
// applied.
std::int64_t keptCells(const RuledPicture& ruled)
{
    Picture work = ruled.picture;
    frameWorkPicture(work, work.width(), work.height());
    FillColorSource colors(1);
    const CellFilter filter = ruled.sizes ? ruled.sizes->sizeFilter() : CellFilter{};
    return scanAndMeasureCells(work, colors, {filter, {}}).kept;
}

ThresholdRule recipeRule(std::optional<DiameterRange> diameter)
{
    ThresholdRule rule;
    rule.recipe = MicrographRecipe{};
    rule.recipe->diameter = diameter;
    return rule;
}

// Every hole filled by a plain 8-connected flood from the edge: what is
// not reached is a hole.
Picture holesFilledByFlood(const Picture& in, std::int64_t maxArea)
{
    Picture out = in;
    const int w = in.width(), h = in.height();
    std::vector<int> group(in.area(), -1);
    std::vector<std::int64_t> area;
    std::vector<bool> outside;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (in.pixel(x0, y0) == White || group[std::size_t(y0 * w + x0)] >= 0)
                continue;
            const int g = int(area.size());
            area.push_back(0);
            outside.push_back(false);
            std::deque<std::pair<int, int>> queue{{x0, y0}};
            group[std::size_t(y0 * w + x0)] = g;
            while (!queue.empty()) {
                const auto [x, y] = queue.front();
                queue.pop_front();
                ++area[std::size_t(g)];
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                    outside[std::size_t(g)] = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || in.pixel(nx, ny) == White
                            || group[std::size_t(ny * w + nx)] >= 0)
                            continue;
                        group[std::size_t(ny * w + nx)] = g;
                        queue.push_back({nx, ny});
                    }
            }
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int g = group[std::size_t(y * w + x)];
            if (g >= 0 && !outside[std::size_t(g)] && area[std::size_t(g)] <= maxArea)
                out.setPixel(x, y, White);
        }
    return out;
}

} // namespace

TEST(FillHoles, FillsEnclosedHolesUpToTheArea)
{
    const struct {
        const char* what;
        std::vector<std::string> before;
        std::int64_t maxArea;
        std::vector<std::string> after;
    } cases[] = {
        {"a hole of two pixels",
         {"#######", "#.....#", "#.##..#", "#.....#", "#######"}, 2,
         {"#######", "#.....#", "#.....#", "#.....#", "#######"}},
        {"too big a hole stays",
         {"#######", "#.....#", "#.##..#", "#.....#", "#######"}, 1,
         {"#######", "#.....#", "#.##..#", "#.....#", "#######"}},
        {"a border reaching the edge stays",
         {".......", "..#####", "..#....", "......."}, 100,
         {".......", "..#####", "..#....", "......."}},
        {"a border inside a cell is a hole too",
         {".......", "..###..", "..#.#..", "..#....", "......."}, 100,
         {".......", ".......", ".......", ".......", "......."}},
        {"a corner step reaches out diagonally",
         {".....", ".#...", "..#..", "...#.", "....#"}, 100,
         {".....", ".#...", "..#..", "...#.", "....#"}},
        {"two holes in one cell, each on its own",
         {"........", ".#....#.", "........", "........"}, 1,
         {"........", "........", "........", "........"}},
    };
    for (const auto& c : cases) {
        Picture mask = fromSketch(c.before);
        fillHoles(mask, c.maxArea);
        EXPECT_TRUE(samePixels(mask, fromSketch(c.after))) << c.what;
    }
}

TEST(FillHoles, EqualsAFloodFromTheEdgeOnNoise)
{
    std::mt19937 random(7);
    for (const double white : {0.5, 0.65, 0.8}) {
        std::bernoulli_distribution isWhite(white);
        Picture mask(97, 61, Black);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                mask.setPixel(x, y, isWhite(random) ? White : Black);
        for (const std::int64_t maxArea : {1, 3, 1000000}) {
            Picture filled = mask;
            fillHoles(filled, maxArea);
            EXPECT_TRUE(samePixels(filled, holesFilledByFlood(mask, maxArea))) << white << " " << maxArea;
        }
    }
}

TEST(PreparingSteps, GaussianKeepsLevelsAndSpreadsAPointAsTheBellCurve)
{
    FloatPlane flat(40, 30);
    std::fill(flat.values.begin(), flat.values.end(), 7.0f);
    gaussianBlur(flat, 3);
    for (const float v : flat.values)
        ASSERT_NEAR(v, 7.0f, 1e-4);

    FloatPlane point(61, 61);
    std::fill(point.values.begin(), point.values.end(), 0.0f);
    point.row(30)[30] = 1000;
    const double sigma = 4;
    gaussianBlur(point, sigma);
    double total = 0;
    for (const float v : point.values)
        total += v;
    EXPECT_NEAR(total, 1000, 0.01);
    for (const auto& [dx, dy] : {std::pair{0, 0}, {3, 0}, {0, 5}, {4, 4}}) {
        const double expected = 1000 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)) / (2 * M_PI * sigma * sigma);
        EXPECT_NEAR(point.row(30 + dy)[30 + dx], expected, expected * 0.02) << dx << "," << dy;
    }
}

TEST(PreparingSteps, BackgroundRemovalFlattensAnUnevenFloorAndKeepsCells)
{
    const SyntheticMicrograph m = syntheticMicrograph(300, 200, 20, 3);
    FloatPlane plane(300, 200);
    for (std::size_t i = 0; i < plane.area(); ++i)
        plane.values[i] = m.raster.samples[i];
    subtractBackground(plane, 40);
    // Far from any disc the floor is gone (up to the noise); at the centres
    // the discs keep most of their height (50 to 90 over the floor).
    double floor = 0;
    int floorPixels = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            bool nearDisc = false;
            for (const auto& [cx, cy] : m.centres)
                nearDisc = nearDisc || std::hypot(x - cx, y - cy) < 16;
            if (!nearDisc) {
                floor += plane.row(y)[x];
                ++floorPixels;
            }
        }
    EXPECT_LT(floor / floorPixels, 15);
    for (const auto& [cx, cy] : m.centres)
        EXPECT_GT(plane.row(int(cy))[int(cx)], 35) << cx << "," << cy;
}

TEST(MicrographRecipe, CountsThePlantedCellsWherePlainOtsuCannot)
{
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const SyntheticMicrograph m = syntheticMicrograph(400, 300, 24, seed);
        auto raster = std::make_shared<const Raster>(m.raster);
        // The plain level sees the steep floor, not the cells.
        ThresholdRule plain;
        EXPECT_GT(std::abs(keptCells(applyCellRule(raster, plain)) - m.cells), m.cells / 4);
        EXPECT_EQ(keptCells(applyCellRule(raster, recipeRule(diameterAround(24)))), m.cells) << seed;
        // Estimated, and with every step given explicitly.
        const RuledPicture estimated = applyCellRule(raster, recipeRule(std::nullopt));
        ASSERT_TRUE(estimated.sizes && estimated.sizes->estimated);
        EXPECT_EQ(keptCells(estimated), m.cells) << seed;
        ThresholdRule given = recipeRule(DiameterRange{12, 48});
        given.recipe->background = StepSize::given(48);
        given.recipe->smoothing = StepSize::given(1);
        EXPECT_EQ(keptCells(applyCellRule(raster, given)), m.cells) << seed;
    }
}

TEST(MicrographRecipe, DarkCellsCountAsTheirBrightNegative)
{
    const SyntheticMicrograph m = syntheticMicrograph(400, 300, 24, 5);
    Raster negative = m.raster;
    for (std::uint16_t& v : negative.samples)
        v = std::uint16_t(255 - v);
    ThresholdRule rule = recipeRule(diameterAround(24));
    rule.cells = CellTone::Dark;
    const RuledPicture bright = applyCellRule(std::make_shared<const Raster>(m.raster), recipeRule(diameterAround(24)));
    const RuledPicture dark = applyCellRule(std::make_shared<const Raster>(negative), rule);
    EXPECT_EQ(keptCells(dark), m.cells);
    EXPECT_TRUE(samePixels(dark.picture, bright.picture));
}

TEST(MicrographRecipe, SaturatedSpecksDoNotDragTheLevel)
{
    // The same cells with and without a hundred saturated specks: the
    // level and the count stay.
    const SyntheticMicrograph m = syntheticMicrograph(400, 300, 24, 8);
    Raster specked = m.raster;
    std::mt19937 random(4);
    for (int k = 0; k < 100; ++k) {
        const int x = int(random() % 395), y = int(random() % 295);
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx)
                specked.samples[std::size_t(y + dy) * 400 + std::size_t(x + dx)] = 255;
    }
    const ThresholdRule rule = recipeRule(diameterAround(24));
    const RuledPicture clean = applyCellRule(std::make_shared<const Raster>(m.raster), rule);
    const RuledPicture dirty = applyCellRule(std::make_shared<const Raster>(specked), rule);
    EXPECT_NEAR(double(dirty.level), double(clean.level), 3);
    EXPECT_EQ(keptCells(dirty), m.cells);
}

TEST(MicrographRecipe, EstimatesTheDiameterOfThePlantedCells)
{
    for (const double diameter : {12.0, 24.0, 40.0}) {
        const SyntheticMicrograph m = syntheticMicrograph(480, 360, diameter, 11);
        for (const auto& range : {estimateDiameter(m.raster, ThresholdRule{}), estimateCellDiameter(m.raster, ThresholdRule{})}) {
            ASSERT_TRUE(range) << diameter;
            EXPECT_NEAR(typicalDiameter(*range), diameter, diameter * 0.15) << diameter;
            EXPECT_DOUBLE_EQ(range->largest, 4 * range->smallest);
        }
    }
}

TEST(MicrographRecipe, SaysWhenTheDiameterCannotBeEstimated)
{
    // A flat picture, and one of two objects: nothing or too little to
    // measure, which is said rather than a diameter made up.
    Raster flat;
    flat.width = 50;
    flat.height = 40;
    flat.samples.assign(2000, 9);
    Raster two = flat;
    for (int y = 10; y < 20; ++y)
        for (const int x0 : {8, 30})
            for (int x = x0; x < x0 + 10; ++x)
                two.samples[std::size_t(y * 50 + x)] = 200;
    for (const Raster* raster : {&flat, &two}) {
        EXPECT_FALSE(estimateDiameter(*raster, ThresholdRule{}));
        EXPECT_FALSE(estimateCellDiameter(*raster, ThresholdRule{}));
        ThresholdRule rule;
        rule.recipe.emplace();
        EXPECT_THROW(prepareMicrograph(std::make_shared<const Raster>(*raster), rule), DiameterUnknown);
    }
}

TEST(MicrographRecipe, SizesComeFromTheDiameterUnlessGiven)
{
    MicrographRecipe recipe;
    const CellSizes sizes = resolveSizes(recipe, diameterAround(30), false);
    EXPECT_EQ(sizes.diameter, (DiameterRange{15, 60}));
    EXPECT_DOUBLE_EQ(sizes.backgroundRadius, 60);
    EXPECT_DOUBLE_EQ(sizes.smoothingSigma, 1);
    const CellFilter filter = sizes.sizeFilter();
    EXPECT_EQ(filter.minArea, std::int64_t(M_PI * 15 * 15 / 4));
    EXPECT_EQ(filter.maxArea, std::int64_t(M_PI * 60 * 60 / 4));
    EXPECT_EQ(filter.minAreaAtEdge, *filter.minArea / 8);
    EXPECT_EQ(filter.minSpanAtEdge, 8);
    const CellSizes brightfield = resolveSizes(recipe, diameterAround(30, true), false, true);
    EXPECT_EQ(brightfield.diameter, (DiameterRange{21, 60}));
    EXPECT_EQ(brightfield.sizeFilter().minAreaAtEdge, *brightfield.sizeFilter().minArea / 4);
    recipe.background = StepSize::off();
    recipe.smoothing = StepSize::given(2.5);
    const CellSizes set = resolveSizes(recipe, diameterAround(30), false);
    EXPECT_EQ(set.backgroundRadius, 0);
    EXPECT_EQ(set.smoothingSigma, 2.5);
}

TEST(CellFilters, BothKeepACellOnlyWhenEachDoes)
{
    CellFilter user;
    user.minArea = 50;
    user.excludeEdges = false;
    CellFilter size;
    size.minArea = 100;
    size.minAreaAtEdge = 25;
    size.maxArea = 1000;
    const CellFilter both = bothFilters(user, size);
    const struct {
        std::int64_t area;
        bool atEdge;
        bool kept;
    } cases[] = {
        {99, false, false}, {100, false, true}, {1000, false, true}, {1001, false, false},
        {49, true, false},  {50, true, true},   {1001, true, false},
    };
    for (const auto& c : cases) {
        CellRecord cell;
        cell.area = c.area;
        cell.touchesFrame = c.atEdge;
        EXPECT_EQ(both.keeps(cell), c.kept) << c.area << (c.atEdge ? " at the edge" : "");
        EXPECT_EQ(both.keeps(cell), user.keeps(cell) && size.keeps(cell));
    }
    EXPECT_EQ(bothFilters(CellFilter{}, CellFilter{}), CellFilter{});
}

TEST(CellFilters, OnlySliversAlongTheEdgeTakeTheEdgeBound)
{
    CellFilter size;
    size.minArea = 100;
    size.minAreaAtEdge = 25;
    size.minSpanAtEdge = 10;
    const struct {
        std::int64_t area;
        bool atEdge;
        int span; // the box's longer side
        bool kept;
    } cases[] = {
        {30, true, 12, true},   // a sliver of a cell along the edge
        {30, true, 6, false},   // a speck against the edge
        {24, true, 12, false},  // too small even as a sliver
        {100, true, 6, true},   // a cell's area wherever it lies
        {30, false, 12, false}, // inside: the whole cell's bound
    };
    for (const auto& c : cases) {
        CellRecord cell;
        cell.area = c.area;
        cell.touchesFrame = c.atEdge;
        cell.xMin = 1;
        cell.xMax = c.span;
        cell.yMin = 1;
        cell.yMax = 3;
        EXPECT_EQ(size.keeps(cell), c.kept) << c.area << " span " << c.span << (c.atEdge ? " at the edge" : "");
        std::swap(cell.xMax, cell.yMax);
        EXPECT_EQ(size.keeps(cell), c.kept) << "upright";
    }
    EXPECT_EQ(bothFilters(CellFilter{}, size).minSpanAtEdge, 10);
}

TEST(SplitSeedSpacing, SeedsNearerThanTheSpacingMakeOneCell)
{
    // Two discs of radius 12 overlapping, centres 20 apart: cut with no
    // spacing or a spacing under 20, kept whole with a spacing over it.
    Picture work(80, 50, Black);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            if (std::hypot(x - 30, y - 25) <= 12 || std::hypot(x - 50, y - 25) <= 12)
                work.setPixel(x, y, White);
    frameWorkPicture(work, 80, 50);
    const SplitAnalysis analysis(work);
    EXPECT_EQ(analysis.proposals(8).size(), 1u);
    EXPECT_EQ(analysis.proposals(8, 18).size(), 1u);
    EXPECT_EQ(analysis.proposals(8, 22).size(), 0u);
}

TEST(PreparingSteps, AGaussianWiderThanThePictureIsTheSameAsWithItsWholeKernel)
{
    // With edges extended, taps beyond the whole picture all read its edge
    // pixel: folded onto the outermost tap they change nothing. A direct
    // sum with the whole kernel is the reference.
    FloatPlane plane(7, 5);
    for (std::size_t i = 0; i < plane.area(); ++i)
        plane.values[i] = float((i * 37) % 11);
    const FloatPlane original = plane;
    const double sigma = 6;
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> weights;
    double sum = 0;
    for (int k = -radius; k <= radius; ++k)
        sum += weights.emplace_back(std::exp(-0.5 * k * k / (sigma * sigma)));
    const auto at = [&](int x, int y) { return original.row(std::clamp(y, 0, 4))[std::clamp(x, 0, 6)]; };
    gaussianBlur(plane, sigma);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            double expected = 0;
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i)
                    expected += weights[std::size_t(j + radius)] * weights[std::size_t(i + radius)] * at(x + i, y + j);
            EXPECT_NEAR(plane.row(y)[x], expected / (sum * sum), 1e-4) << x << "," << y;
        }
}
