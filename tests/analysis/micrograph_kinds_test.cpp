// Micrographs of every kind: nuclei of very different brightness, smooth
// blurred cells in chains, textured nuclei, and brightfield stains.
#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/count_work.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/prepare/gaussian.h"
#include "analysis/prepare/wide_gaussian.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/recipe/object_levels.h"
#include "analysis/split/count_split.h"
#include "analysis/stain/stain_separation.h"
#include "tests/spots_micrograph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace isletrix;

namespace {

ThresholdRule recipeRule(double diameter, ThresholdMethod method = ThresholdMethod::Auto)
{
    ThresholdRule rule;
    rule.method = method;
    rule.recipe = MicrographRecipe{};
    rule.recipe->diameter = diameterAround(diameter);
    return rule;
}

// The kept cells of a count from these samples under the rule, with the
// split where asked for: as isletrix-count counts them.
std::int64_t countedCells(const Raster& raster, const ThresholdRule& rule, std::optional<SplitSeeds> seeds = {})
{
    CountSource source = countSourceOf(std::make_shared<const Raster>(raster), "test", rule, false,
                                       seeds && splitNeedsBrightness(*seeds, bool(rule.recipe)));
    std::optional<Picture> lines;
    std::optional<SplitChoice> split;
    if (seeds)
        split = SplitChoice{*seeds, std::nullopt};
    prepareCountWork(source.picture, lines, split, source.sizes, source.brightness.get());
    FillColorSource colors(1);
    return scanAndMeasureCells(source.picture, colors, {countFilter({}, source.sizes), {}}).kept;
}

} // namespace

TEST(MicrographLevel, DimNucleiBesideSaturatedOnesAreCounted)
{
    // Twelve dim nuclei and three saturated ones with a glow: one level
    // chosen by Otsu falls between the two kinds and loses the dim ones; the
    // recipe's automatic level keeps them all, and the glow of the bright
    // ones does not swell them into their neighbours.
    std::vector<Spot> spots;
    for (int i = 0; i < 12; ++i)
        spots.push_back({40.0 + 70 * (i % 6), 40.0 + 140 * (i / 6), 14, 30});
    for (int i = 0; i < 3; ++i)
        spots.push_back({75.0 + 140 * i, 110, 16, 235});
    const Raster raster = spotsMicrograph(460, 230, spots, 0.15);
    EXPECT_EQ(countedCells(raster, recipeRule(28)), 15);
    EXPECT_LT(countedCells(raster, recipeRule(28, ThresholdMethod::Otsu)), 10);
}

TEST(MicrographLevel, SecondPassTrimsHalosAndDropsBoxesOfNoise)
{
    // A bright disc with a wide halo found at a low level: in its own box it
    // comes back to about its disc. A patch of noise parts no better than an
    // even spread: it goes.
    const Raster raster = spotsMicrograph(120, 120, {{60, 60, 15, 200}}, 0.3);
    Picture mask(120, 120, Black);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (raster.samples[std::size_t(y * 120 + x)] > 30)
                mask.setPixel(x, y, White);
    const auto whiteArea = [](const Picture& p) {
        std::int64_t n = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                n += p.pixel(x, y) == White;
        return n;
    };
    ASSERT_GT(whiteArea(mask), 2 * M_PI * 15 * 15);
    refineObjectLevels(mask, raster, 30, EvenSpreadParting);
    EXPECT_NEAR(double(whiteArea(mask)), M_PI * 15 * 15, 0.2 * M_PI * 15 * 15);

    Raster noise = spotsMicrograph(60, 60, {});
    Picture patch(60, 60, Black);
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 50; ++x)
            patch.setPixel(x, y, White);
    refineObjectLevels(patch, noise, 20, EvenSpreadParting);
    EXPECT_EQ(whiteArea(patch), 0);
}

TEST(SplitSeedsPerRegion, SmoothChainsPartAtTheirPeaksAndRoundCellsStayWhole)
{
    // Smooth blurred cells: a chain of three overlapping so much that no
    // neck is left, and three lone ones. Shape seeds keep the chain whole;
    // the automatic choice parts it and leaves the lone cells alone.
    std::vector<Spot> spots = {{40, 40, 9, 120}, {52, 40, 9, 120}, {64, 40, 9, 120},
                               {30, 90, 9, 120}, {70, 90, 9, 120}, {110, 90, 9, 120}};
    Raster raster = spotsMicrograph(140, 120, spots, 0, 0, 1, true);
    // Blurred as a widefield microscope does.
    FloatPlane plane(raster.width, raster.height);
    for (std::size_t i = 0; i < plane.area(); ++i)
        plane.values[i] = raster.samples[i];
    gaussianBlur(plane, 2);
    for (std::size_t i = 0; i < plane.area(); ++i)
        raster.samples[i] = std::uint16_t(std::lround(plane.values[i]));
    const ThresholdRule rule = recipeRule(18);
    EXPECT_EQ(countedCells(raster, rule, SplitSeeds::Shape), 4);
    EXPECT_EQ(countedCells(raster, rule, SplitSeeds::Auto), 6);
    EXPECT_EQ(countedCells(raster, rule, SplitSeeds::Intensity), 6);
}

TEST(SplitSeedsPerRegion, TexturedNucleiAreNeverCutAtTheirChromatin)
{
    // Lone round nuclei whose chromatin makes many peaks: seeds on the
    // brightness cut them; the automatic choice sees their grain and keeps
    // them whole, as shape seeds do.
    std::vector<Spot> spots;
    for (int i = 0; i < 6; ++i)
        spots.push_back({50.0 + 90 * (i % 3), 50.0 + 90 * (i / 3), 30, 120});
    const Raster raster = spotsMicrograph(320, 230, spots, 0, 0.8);
    const ThresholdRule rule = recipeRule(60);
    EXPECT_EQ(countedCells(raster, rule, SplitSeeds::Shape), 6);
    EXPECT_EQ(countedCells(raster, rule, SplitSeeds::Auto), 6);
    EXPECT_GT(countedCells(raster, rule, SplitSeeds::Intensity), 6);
}

TEST(StainSeparation, AmountsComeBackFromColoursMadeOfThem)
{
    // A colour made of known stain amounts (optical density = the amounts
    // times the stains' colours, light = 10^-6 raised to it): the separation
    // gives each amount back, spread so that the most a stain can reach (the
    // positive entries of its column of the inverse, added) is 65535.
    const StainMatrix& m = ruifrokJohnstonStains();
    // The inverse by the adjugate, written out.
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    const double inverse[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                                  {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                                  {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    const struct {
        double amounts[3]; // hematoxylin, eosin, DAB
    } cases[] = {{{0, 0, 0}}, {{0.3, 0, 0}}, {{0, 0.3, 0}}, {{0, 0, 0.3}}, {{0.2, 0.1, 0}}, {{0.05, 0.25, 0.1}}};
    for (const auto& made : cases) {
        Raster raster;
        raster.width = 1;
        raster.height = 1;
        raster.kind = SampleKind::Rgb;
        raster.bits = 16;
        for (int k = 0; k < 3; ++k) {
            double density = 0;
            for (int s = 0; s < 3; ++s)
                density += made.amounts[s] * m[std::size_t(s)][std::size_t(k)];
            raster.samples.push_back(std::uint16_t(std::lround(65535 * std::pow(1e-6, density))));
        }
        for (const Stain stain : {Stain::Hematoxylin, Stain::Eosin, Stain::Dab}) {
            const int s = int(stain);
            double most = 0;
            for (int k = 0; k < 3; ++k)
                most += std::max(inverse[k][s], 0.0);
            EXPECT_NEAR(stainAmount(raster, stain).values[0], made.amounts[s] * 65535 / most, 2)
                << stainName(stain) << " of " << made.amounts[0] << ", " << made.amounts[1] << ", " << made.amounts[2];
            EXPECT_EQ(stainRaster(raster, stain).samples[0], std::lround(stainAmount(raster, stain).values[0]));
        }
    }
    Raster grey;
    grey.width = grey.height = 1;
    grey.samples = {100};
    EXPECT_THROW(stainAmount(grey, Stain::Eosin), std::invalid_argument);
}

TEST(StainSeparation, HematoxylinNucleiAreCountedAmongPinkTissue)
{
    // Purple nuclei on pink tissue with a band of dense cytoplasm, deep pink
    // with a little hematoxylin: dark on the red channel as the nuclei are,
    // which a level there takes for a cell; the hematoxylin amount does not.
    const int w = 200, h = 150;
    Raster raster;
    raster.width = w;
    raster.height = h;
    raster.kind = SampleKind::Rgb;
    raster.bits = 8;
    const auto colour = [](double hAmount, double eAmount, std::uint16_t* out) {
        const StainMatrix& m = ruifrokJohnstonStains();
        for (int k = 0; k < 3; ++k)
            out[k] = std::uint16_t(std::lround(255 * std::pow(1e-6, hAmount * m[0][std::size_t(k)] + eAmount * m[1][std::size_t(k)])));
    };
    raster.samples.resize(std::size_t(w * h * 3));
    const double centres[][2] = {{40, 40}, {100, 40}, {160, 40}, {40, 110}, {100, 110}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool dense = y >= 66 && y < 84;
            double hAmount = dense ? 0.08 : 0.01, eAmount = dense ? 1.2 : 0.2;
            for (const auto& c : centres)
                if (std::hypot(x - c[0], y - c[1]) < 11)
                    hAmount = 0.25, eAmount = 0.05;
            colour(hAmount, eAmount, raster.samples.data() + std::size_t(y * w + x) * 3);
        }
    ThresholdRule rule = recipeRule(22);
    rule.stain = Stain::Hematoxylin;
    rule.recipe->diameter = diameterAround(22, true);
    EXPECT_EQ(countedCells(raster, rule, SplitSeeds::Auto), 5);
    ThresholdRule plain;
    plain.stain = Stain::Hematoxylin;
    EXPECT_EQ(countedCells(raster, plain), 5);
    // Without separating the stain, dark cells on the red channel take the
    // eosin tissue too.
    ThresholdRule red;
    red.cells = CellTone::Dark;
    red.intensity = Intensity::Red;
    EXPECT_NE(countedCells(raster, red), 5);
}

TEST(WideGaussian, IsCloseToTheExactBlur)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0, 1000);
    FloatPlane plane(157, 93);
    for (float& v : plane.values)
        v = value(random);
    // Structure wider than the blur, which is what survives it.
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            plane.row(y)[x] += 3000 * float(std::sin(x / 15.0) * std::cos(y / 11.0));
    for (const double sigma : {3.0, 8.0, 14.0}) {
        FloatPlane exact = plane, wide = plane;
        gaussianBlur(exact, sigma);
        wideGaussian(wide, sigma);
        double worst = 0;
        for (std::size_t i = 0; i < plane.area(); ++i)
            worst = std::max(worst, double(std::abs(exact.values[i] - wide.values[i])));
        EXPECT_LT(worst, 0.05 * 6000) << sigma;
    }
}
