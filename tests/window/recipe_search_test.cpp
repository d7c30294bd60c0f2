// Search, the live count, the suggestions and the kept preparation under a
// micrograph recipe, without a window: what they count is applyCellRule's
// picture with the recipe's size filter added to the user's, worked out
// here on its own.
#include "lit_cells.h"

#include "editing/cell_search.h"
#include "editing/line_suggestions.h"
#include "editing/picture_document.h"
#include "editing/prepared_store.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/count_split.h"
#include "analysis/split/split_proposals.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace isletrix;

namespace {

// Checks the counting done under a threshold rule, with and without a micrograph recipe, against
// results worked out step by step from the same picture. Search and the live count are given only
// the user's size filter and must add the recipe's own; the expected counts apply both by hand.
// The store tests ask for one result, change a setting or the picture, and ask again, to see
// whether the first result is reused and whether the second is right either way. The last test
// checks that rules which cannot count a picture end in errors that give the reason.
ThresholdRule recipeRule(DiameterRange diameter = {10, 30})
{
    ThresholdRule rule;
    rule.recipe = MicrographRecipe{};
    rule.recipe->diameter = diameter;
    return rule;
}

// `rule` with one change made.
template <class Change>
ThresholdRule with(ThresholdRule rule, Change change)
{
    // The rule is taken by value, so the one passed in stays as it was and can serve as the
    // "before" of a case.
    change(rule);
    return rule;
}

// The count as the recipe defines it, made from the file.
struct Expected {
    Picture work; // framed
    // Every object found, before either filter.
    CellTable table;
    // The recipe's own filter, apart from the user's.
    CellFilter sizes;
    std::int64_t kept = 0;
};

Expected expectedCount(const std::string& path, const ThresholdRule& rule, const CellFilter& user)
{
    Expected e;
    const RuledPicture ruled = applyCellRule(std::make_shared<const Raster>(readRaster(path)), rule);
    e.work = ruled.picture;
    // Framed before it is measured, so cells are measured on the framed picture.
    frameWorkPicture(e.work, e.work.width(), e.work.height());
    e.table = measureCells(e.work);
    // Dereferenced, so the rule must have a recipe; a plain rule brings no sizes.
    e.sizes = ruled.sizes->sizeFilter();
    // A cell has to pass both filters; the user's filter does not replace the recipe's.
    e.table.forEach([&](const CellRecord& cell) { e.kept += user.keeps(cell) && e.sizes.keeps(cell) ? 1 : 0; });
    return e;
}

class RecipeSearchTest : public ::testing::Test {
protected:
    void open(const Picture& picture)
    {
        // One name for all pictures: a second open in the same test writes over the first file.
        // The path is kept so that expected results can be read from the file again.
        path = dir.filePath(QStringLiteral("lit.bmp")).toStdString();
        writeBmpFile(picture, path);
        document.open(path);
    }

    QTemporaryDir dir;
    std::string path;
    PictureDocument document;
    // The function gives the same number at each call, so nothing Search takes from it differs
    // between runs.
    CellSearch search{[] { return std::uint64_t(7); }};
};

TEST_F(RecipeSearchTest, SearchAndTheLiveCountKeepWhatBothFiltersKeep)
{
    open(LitCells::picture());
    const ThresholdRule rule = recipeRule();
    document.setThreshold(rule);
    struct Case {
        const char* name;
        CellFilter user;
        std::int64_t cells;
        int greyRadius; // the cells the user's filter leaves out; 0: none
    };
    // The limit of 200 lies between the two cell sizes: a disc of radius 7 covers about 154
    // pixels, one of radius 10 about 314. A smallest area of 200 drops the small ones, a largest
    // area of 200 the large ones.
    const Case cases[] = {
        {"the recipe's filter alone", {}, LitCells::Small + LitCells::Large, 0},
        {"smallest area 200", {200, std::nullopt, false, std::nullopt}, LitCells::Large, 7},
        {"largest area 200", {std::nullopt, 200, false, std::nullopt}, LitCells::Small, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected e = expectedCount(path, rule, c.user);
        EXPECT_EQ(e.kept, c.cells) << "the recipe finds every cell drawn under the uneven light";

        search.setFilter(document, c.user);
        ASSERT_EQ(search.run(document, {}), SearchOutcome::Counted);
        EXPECT_EQ(search.CellCount(), e.kept);
        // Everything measured but not kept, so specks and the giant count as left out even when
        // the user sets no filter.
        EXPECT_EQ(search.LeftOut(), e.table.size() - e.kept);
        // Takes the user's filter alone and must come to the same number as Search.
        EXPECT_EQ(document.liveCount(c.user), e.kept);

        // Specks and the giant are left out by size, the cells by the user.
        const Picture& shown = search.WorkBitmap();
        // Search's picture is also what the document shows once the run is over.
        EXPECT_TRUE(samePixels(shown, document.display()));
        for (const Point s : LitCells::Specks)
            EXPECT_EQ(shown.pixel(s.X, s.Y), DroppedGrey) << s.X << "," << s.Y;
        EXPECT_EQ(shown.pixel(LitCells::Giant.x, LitCells::Giant.y), DroppedGrey);
        for (const LitCells::Disc& d : LitCells::Cells) {
            // The centre tells a cell's fate: grey if it was dropped, a colour other than grey,
            // white or black if it was kept.
            const Color centre = shown.pixel(d.x, d.y);
            if (d.radius == c.greyRadius)
                EXPECT_EQ(centre, DroppedGrey) << d.x << "," << d.y;
            else
                EXPECT_TRUE(centre != DroppedGrey && centre != White && centre != Black) << d.x << "," << d.y;
        }
        // Filled: the hole is part of its cell.
        EXPECT_EQ(search.counted().cellAt(LitCells::Hole.X, LitCells::Hole.Y),
                  search.counted().cellAt(LitCells::Hole.X + 8, LitCells::Hole.Y));
    }

    // Without the recipe the same picture counts as before: a plain level
    // on the raw samples, no size filter.
    ThresholdRule plain = rule;
    // Only the recipe goes; the rest of the rule stays the same.
    plain.recipe.reset();
    document.setThreshold(plain);
    // Clears the last case's largest area of 200, which would otherwise still be in force.
    search.setFilter(document, {});
    ASSERT_EQ(search.run(document, {}), SearchOutcome::Counted);
    Picture work = readCountInput(path, 0, plain);
    frameWorkPicture(work, work.width(), work.height());
    EXPECT_EQ(search.CellCount(), measureCells(work).size());
    // With neither filter nothing is dropped, the specks included.
    EXPECT_EQ(search.LeftOut(), 0);
}

TEST_F(RecipeSearchTest, SuggestionsTakeTheSmallestCellAndSpacingFromTheDiameter)
{
    // Two cells of radius 10 overlapping, 17 apart, on light rising to the right.
    Picture p(90, 50);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            // Discs around (35, 25) and (52, 25). With radii of 10 and centres 17 apart they
            // overlap by 3 pixels, enough to join them into one object.
            const bool cell = (x - 35) * (x - 35) + (y - 25) * (y - 25) <= 100
                              || (x - 52) * (x - 52) + (y - 25) * (y - 25) <= 100;
            // The brightest cell pixel is at x = 62: 40 + 62 + 90 = 192, so the byte does not
            // overflow. The background reaches 129 at the right edge, below the darkest cell
            // pixel, 155 at x = 25.
            const auto value = std::uint8_t(40 + x + (cell ? 90 : 0));
            p.setPixel(x, y, rgb(value, value, value));
        }
    open(p);
    const ThresholdRule rule = recipeRule({12, 30});
    document.setThreshold(rule);

    // The rule has to be set first, as the base to count from is dereferenced.
    const SuggestedLines suggested = suggestLines(*document.countBase(), {}, {});
    const RuledPicture ruled = applyCellRule(std::make_shared<const Raster>(readRaster(path)), rule);
    Picture work = ruled.picture;
    frameWorkPicture(work, work.width(), work.height());
    EXPECT_EQ(suggested.smallestCell, ruled.sizes->smallestCell());
    // The smallest cell and the spacing both come from the recipe's sizes here, so the comparison
    // fails if the suggestions use other defaults.
    const std::vector<SplitProposal> expected =
        proposeSplits(work, ruled.sizes->smallestCell(), ruled.sizes->seedSpacing());
    // Must hold before the first proposal of each list is looked at.
    ASSERT_EQ(suggested.proposals.size(), expected.size());
    ASSERT_EQ(expected.size(), 1u) << "one cut between the two cells";
    EXPECT_EQ(suggested.proposals[0].pixels, expected[0].pixels);

    // A smallest cell the user chose is kept; the spacing stays the recipe's.
    const SuggestedLines chosen = suggestLines(*document.countBase(), {}, {SplitSeeds::Shape, 40.0});
    // The 40 given in the options wins over the size worked out from the diameter.
    EXPECT_EQ(chosen.smallestCell, 40.0);
    EXPECT_EQ(chosen.proposals.size(), proposeSplits(work, 40.0, ruled.sizes->seedSpacing()).size());
}

TEST(PreparedStore, PreparesOncePerPictureAndPreparingSettings)
{
    const auto samples = std::make_shared<const Raster>(rasterFromPicture(LitCells::picture()));
    // The same pixels in another object: the store goes by which raster it is given, not by what
    // is in it.
    const auto copy = std::make_shared<const Raster>(*samples);
    const ThresholdRule given = recipeRule();
    ThresholdRule estimated = given;
    // Without a diameter the recipe has to estimate one from the picture.
    estimated.recipe->diameter.reset();
    // A stain with no recipe, for the cases where only the stain is prepared.
    ThresholdRule stained;
    stained.stain = Stain::Hematoxylin;
    struct Case {
        const char* name;
        ThresholdRule before;
        ThresholdRule after;
        std::shared_ptr<const Raster> samples;
        bool reused;
    };
    // What counts is whether a setting goes into the preparation. Diameter, background, smoothing,
    // tone and stain do; level, method, factor and the filling of holes come after it, so changing
    // them keeps it. With a stain the channel has no part in it either.
    const Case cases[] = {
        {"a level chosen", given, with(given, [](auto& r) { r.level = 90; }), samples, true},
        {"another method", given, with(given, [](auto& r) { r.method = ThresholdMethod::Triangle; }), samples, true},
        {"another factor", given, with(given, [](auto& r) { r.factor = 0.8; }), samples, true},
        {"holes kept", given, with(given, [](auto& r) { r.recipe->fillHoles = false; }), samples, true},
        {"another diameter", given, with(given, [](auto& r) { r.recipe->diameter = DiameterRange{12, 30}; }),
         samples, false},
        {"background off", given, with(given, [](auto& r) { r.recipe->background = StepSize::off(); }), samples,
         false},
        {"smoothing given", given, with(given, [](auto& r) { r.recipe->smoothing = StepSize::given(2); }), samples,
         false},
        {"dark cells", given, with(given, [](auto& r) { r.cells = CellTone::Dark; }), samples, false},
        {"another picture", given, given, copy, false},
        // The estimate may follow the level: nothing is reused then.
        {"a level under an estimated diameter", estimated, with(estimated, [](auto& r) { r.level = 90; }), samples,
         false},
        // A stain's amount alone: the level, method and channel do not touch it.
        {"a stain, a level chosen", stained, with(stained, [](auto& r) { r.level = 9000; }), samples, true},
        {"a stain, another method", stained, with(stained, [](auto& r) { r.method = ThresholdMethod::Li; }),
         samples, true},
        {"a stain, another channel", stained, with(stained, [](auto& r) { r.intensity = Intensity::Red; }), samples,
         true},
        {"another stain", stained, with(stained, [](auto& r) { r.stain = Stain::Dab; }), samples, false},
        {"a stain, dark cells", stained, with(stained, [](auto& r) { r.cells = CellTone::Dark; }), samples, false},
        {"the stain under the recipe", stained, with(given, [](auto& r) { r.stain = Stain::Hematoxylin; }),
         samples, false},
        {"the recipe's channel under a stain", with(given, [](auto& r) { r.stain = Stain::Hematoxylin; }),
         with(given, [](auto& r) { r.stain = Stain::Hematoxylin; r.intensity = Intensity::Blue; }), samples, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that only the "before" rule can have filled it.
        PreparedStore store;
        const auto first = store.prepared(samples, c.before);
        // Asked before the second call, which would itself put the "after" rule in the store.
        EXPECT_EQ(store.holds(c.samples, c.after), c.reused);
        const auto second = store.prepared(c.samples, c.after);
        // Only the samples are compared: a reused preparation still has to carry the new level or
        // method, as the mask below shows.
        EXPECT_EQ(second->samples == first->samples, c.reused);
        // Reused or not, the cells are those the rule makes from scratch.
        EXPECT_TRUE(samePixels(cellMask(*second, preparedLevel(*second)), applyCellRule(c.samples, c.after).picture));
        // Whichever way it came about, the rule asked for last is the one held.
        EXPECT_TRUE(store.holds(c.samples, c.after));
    }
}

// The brightness a split on intensity seeds on follows the picture, the
// tone, the channel and the diameter, never the level or the preparing.
TEST(PreparedStore, KeepsTheSplitBrightnessPerPictureToneChannelAndDiameter)
{
    const auto samples = std::make_shared<const Raster>(rasterFromPicture(LitCells::picture()));
    const auto copy = std::make_shared<const Raster>(*samples);
    const ThresholdRule given = recipeRule();
    // The sizes are handed to the store apart from the rule, so a case can change one and leave
    // the other alone.
    const CellSizes sizes = *applyCellRule(samples, given).sizes;
    CellSizes wider = sizes;
    // Only the diameter differs, and the case that uses it keeps the rule unchanged.
    wider.diameter = {12, 40};
    struct Case {
        const char* name;
        ThresholdRule rule;
        CellSizes sizes;
        std::shared_ptr<const Raster> samples;
        bool reused;
    };
    const Case cases[] = {
        {"a level chosen", with(given, [](auto& r) { r.level = 90; }), sizes, samples, true},
        {"another method", with(given, [](auto& r) { r.method = ThresholdMethod::Triangle; }), sizes, samples, true},
        {"background off", with(given, [](auto& r) { r.recipe->background = StepSize::off(); }), sizes, samples,
         true},
        {"another diameter", given, wider, samples, false},
        {"dark cells", with(given, [](auto& r) { r.cells = CellTone::Dark; }), sizes, samples, false},
        {"the red channel", with(given, [](auto& r) { r.intensity = Intensity::Red; }), sizes, samples, false},
        {"another picture", given, sizes, copy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedStore store;
        const auto first = store.splitBrightness(samples, given, sizes);
        // Asked first, for the second call fills the store with this case's brightness.
        EXPECT_EQ(store.holdsSplitBrightness(c.samples, c.rule, c.sizes), c.reused);
        const auto second = store.splitBrightness(c.samples, c.rule, c.sizes);
        // The same object, not merely equal values: equal values alone would not show that the
        // work was saved.
        EXPECT_EQ(second == first, c.reused);
        // The free function works it out afresh, so a result wrongly reused would differ here.
        EXPECT_EQ(second->seeds().values, splitBrightness(*c.samples, c.rule, c.sizes).seeds().values);
        EXPECT_TRUE(store.holdsSplitBrightness(c.samples, c.rule, c.sizes));
        // Clearing forgets even what was asked for a moment ago.
        store.clear();
        EXPECT_FALSE(store.holdsSplitBrightness(c.samples, c.rule, c.sizes)) << "a new picture forgets it";
    }
}

// The intensity Search measures cells on follows the picture, the channel
// and the stain, never the level or the tone.
TEST(PreparedStore, KeepsTheIntensityPerPictureChannelAndStain)
{
    Picture colour = LitCells::picture();
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, colour.pixel(x, y) ^ rgb(std::uint8_t(x), 0, std::uint8_t(y)));
    const auto samples = std::make_shared<const Raster>(rasterFromPicture(colour));
    const auto copy = std::make_shared<const Raster>(*samples);
    // A default rule, with neither recipe nor stain.
    const ThresholdRule given;
    struct Case {
        const char* name;
        ThresholdRule rule;
        std::shared_ptr<const Raster> samples;
        bool reused;
    };
    const Case cases[] = {
        {"a level chosen", with(given, [](auto& r) { r.level = 90; }), samples, true},
        {"dark cells", with(given, [](auto& r) { r.cells = CellTone::Dark; }), samples, true},
        {"the red channel", with(given, [](auto& r) { r.intensity = Intensity::Red; }), samples, false},
        {"a stain", with(given, [](auto& r) { r.stain = Stain::Hematoxylin; }), samples, false},
        {"another picture", given, copy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedStore store;
        const auto first = store.intensity(samples, given);
        const auto second = store.intensity(c.samples, c.rule);
        EXPECT_EQ(second == first, c.reused);
        // The stain is separated first, and the intensity is then taken with the rule that step
        // gives back, not with the case's own.
        const ReadSamples read = stainSeparated(c.samples, c.rule);
        EXPECT_EQ(second->values, intensityPlane(*read.samples, read.rule.intensity).values);
        store.clear();
        // `second` still holds the old result, so its address cannot be used again, and a
        // different pointer proves that a new one was made.
        EXPECT_NE(store.intensity(c.samples, c.rule), second) << "a new picture forgets it";
    }
}

} // namespace

namespace {

// What `run` throws, or nothing.
template <class Run>
std::string errorOf(Run run)
{
    // If nothing is thrown the text is empty, and a search for the expected words then finds
    // nothing, so a missing error fails the test as a wrong one does.
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

} // namespace

// Rules that cannot count a picture: a recipe without a diameter where too
// few objects stand out to estimate one, and a stain on a grey picture. The
// live count and Search throw errors that say why, for the window to show,
// and the readout comes back on.
TEST_F(RecipeSearchTest, RulesThatCannotCountThePictureThrowErrorsThatSayWhy)
{
    ThresholdRule noDiameter = recipeRule();
    noDiameter.recipe->diameter.reset();
    ThresholdRule stained;
    stained.stain = Stain::Hematoxylin;
    struct Case {
        const char* name;
        std::string file;
        ThresholdRule rule;
        // A part of the message, enough to show that it gives the reason.
        const char* says;
    };
    const Case cases[] = {
        {"no diameter on a blank picture", dir.filePath(QStringLiteral("blank.bmp")).toStdString(), noDiameter,
         "cell diameter cannot be estimated"},
        {"a stain on a grey picture", ISLETRIX_TEST_DATA_DIR "/window/blobs16.png", stained, "colour"},
    };
    // One even grey, so no object stands out to estimate a diameter from. Written before the loop,
    // as the first case opens it.
    writeBmpFile(Picture(60, 40, rgb(30, 30, 30)), cases[0].file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document.open(c.file);
        // Setting the rule is not where the errors are looked for; they are expected from the
        // counting below.
        document.setThreshold(c.rule);
        EXPECT_NE(errorOf([&] { document.liveCount({}); }).find(c.says), std::string::npos);
        EXPECT_NE(errorOf([&] { search.run(document, {}); }).find(c.says), std::string::npos);
        // Checked after both throws: a failed run must not leave the readout switched off.
        EXPECT_TRUE(document.ReadoutEnabled());
    }
}
