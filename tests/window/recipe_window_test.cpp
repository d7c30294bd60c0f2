// The micrograph recipe in the window: the threshold panel's settings, the
// preview of what Search counts, the count and its panels, and the settings
// kept across Opens.
#include "lit_cells.h"
#include "window_fixture.h"

#include "shell/cells_panel.h"
#include "shell/cells_model.h"
#include "shell/histogram_plot.h"
#include "shell/threshold_panel.h"

#include "analysis/count/cell_count.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/recipe/cell_rule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>

using namespace isletrix;

namespace {

// Raw 8-bit levels summed as the plot sums them (256 bars: one level each).
std::vector<std::uint64_t> histogramOf(const Raster& raster)
{
    // The expected bars come from the analysis code and not from the plot, so a mistake in the
    // plot cannot hide itself.
    return intensityHistogram(raster, Intensity::Luma);
}

// The cells the rule makes of the file that its size filter keeps.
std::int64_t keptByTheRule(const std::string& path, const ThresholdRule& rule)
{
    // The file is read afresh, so the number owes nothing to the window's own state. The rule must
    // carry a recipe, since the sizes pointer below is followed without a check; both callers pass
    // one that does.
    const RuledPicture ruled = applyCellRule(std::make_shared<const Raster>(readRaster(path)), rule);
    Picture work = ruled.picture;
    // Framing changes the picture in place, hence the copy. It is done at the mask's full size and
    // before measuring, the same order in which the preview test builds its expected picture.
    frameWorkPicture(work, work.width(), work.height());
    std::int64_t kept = 0;
    // keeps() adds 1 for a cell inside the size range and 0 for one outside it, so the sum is the
    // number kept.
    measureCells(work).forEach([&](const CellRecord& cell) { kept += ruled.sizes->sizeFilter().keeps(cell); });
    return kept;
}

// Two colour pixels, a stained nucleus's and the tissue's.
std::shared_ptr<const Raster> purpleAndPink()
{
    Raster colour;
    colour.width = 2;
    colour.height = 1;
    colour.kind = SampleKind::Rgb;
    // Red, green and blue follow one another for each pixel: the first is 90, 60, 150 and the
    // second 235, 170, 205.
    colour.samples = {90, 60, 150, 235, 170, 205};
    return std::make_shared<const Raster>(colour);
}

// A Threshold panel of its own on those pixels, and the widgets the tests
// set and read.
struct ColourPanel {
    // The widget pointers are looked up before this body runs, so they refer to what the panel
    // builds in its own constructor, not to anything setSamples() might add.
    ColourPanel() { panel.setSamples(purpleAndPink()); }
    template <class T>
    T* widget(const char* name)
    {
        return panel.findChild<T*>(QString::fromLatin1(name));
    }
    // Must stay above the pointers: members are initialised in the order they are declared, and
    // each lookup below searches this panel.
    ThresholdPanel panel;
    QComboBox* method = widget<QComboBox>("MethodBox");
    QComboBox* stains = widget<QComboBox>("StainBox");
    QComboBox* channel = widget<QComboBox>("IntensityBox");
    QCheckBox* automatic = widget<QCheckBox>("AutomaticLevel");
    QLabel* levelInfo = widget<QLabel>("LevelInfo");
    QSpinBox* levelSpin = widget<QSpinBox>("LevelSpin");
    QRadioButton* dark = widget<QRadioButton>("DarkCells");
};

// Drives the whole window, whereas ColourPanel is a panel alone. The helpers that switch on the
// threshold or the recipe wait for the preview before returning; a test that sets a widget
// directly has to call waitForPreview() itself before it reads a result.
class RecipeWindowTest : public WindowTest {
protected:
    ThresholdPanel& panel() const { return form->thresholdPanel(); }
    template <class T>
    T* panelChild(const char* name) const
    {
        // The search is by type as well as name. A miss is reported with the name asked for;
        // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
        // value.
        T* found = panel().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void thresholdOn()
    {
        // Qt signals a toggle only when the state changes, so this starts the threshold only if
        // the action was not yet checked.
        form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
        waitForPreview();
    }
    void waitForPreview()
    {
        // The picture and the live count are waited for together, as tests read both. After 60
        // seconds the test is marked failed, but ASSERT leaves only this helper and the calling
        // test runs on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewPending() && !form->liveCountPending(); }, 60000));
        // Delivers events still queued, so that labels and view are up to date when the test reads
        // them.
        QCoreApplication::processEvents();
    }
    // The recipe on with this diameter, as a user sets it.
    void recipeOn(double smallest, double largest)
    {
        // Both ends are set before the group is checked. Checked with no diameter chosen, the
        // group takes an estimate from the picture instead, as the test of the settings across
        // Opens shows.
        panelChild<QDoubleSpinBox>("DiameterMax")->setValue(largest);
        panelChild<QDoubleSpinBox>("DiameterMin")->setValue(smallest);
        panelChild<QGroupBox>("DiameterGroup")->setChecked(true);
        waitForPreview();
    }
    // Returned by value, so a test can keep the bars of one state and compare them after the plot
    // has changed.
    std::vector<std::uint64_t> bars() const { return panel().findChild<HistogramPlot*>()->bars(); }
    // Searches the whole window, not just the threshold panel, because the count labels are read
    // through it too.
    QString label(const char* name) const { return form->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    std::string openLitCells()
    {
        // The path is handed back so that a test can work out its expected result from the same
        // file, apart from the window.
        const std::string path = folder.write("lit.bmp", LitCells::picture());
        openPath(path);
        return path;
    }
};

TEST_F(RecipeWindowTest, ThePanelGivesBackTheRuleItShows)
{
    ThresholdPanel standalone;
    Raster deep;
    deep.width = 4;
    deep.height = 1;
    // Twelve bits give levels up to 4095, which leaves room for the chosen levels 1234 and 700
    // below; 8 bits would stop at 255.
    deep.bits = 12;
    deep.samples = {0, 100, 2000, 4095};
    standalone.setSamples(std::make_shared<const Raster>(deep));

    // Untouched, the panel's rule is the default: the automatic level.
    EXPECT_EQ(standalone.rule(), ThresholdRule{});

    // Passing {} leaves a step at its default, which is neither off nor given. Between them the
    // three recipes below try default, off and given for both background and smoothing.
    const auto recipe = [](DiameterRange d, StepSize background, StepSize smoothing, bool fill) {
        MicrographRecipe r;
        r.diameter = d;
        r.background = background;
        r.smoothing = smoothing;
        r.fillHoles = fill;
        return r;
    };
    // All the rules go through one panel in turn, so each must also replace what the last one
    // left: the level 1234 has to give way to automatic in the second row, and the factor 1.2 to 1
    // in the fourth. The last recipe has equal ends, 20 to 20, a range that must survive as it is.
    const ThresholdRule rules[] = {
        {CellTone::Dark, Intensity::Luma, 1234, ThresholdMethod::Otsu, 1, std::nullopt},
        {CellTone::Bright, Intensity::Luma, std::nullopt, ThresholdMethod::Triangle, 0.85, std::nullopt},
        {CellTone::Bright, Intensity::Luma, std::nullopt, ThresholdMethod::Li, 1.2,
         recipe({50, 200}, {}, {}, true)},
        {CellTone::Dark, Intensity::Luma, 700, ThresholdMethod::Otsu, 1,
         recipe({8.5, 31}, StepSize::off(), StepSize::given(1.5), false)},
        {CellTone::Bright, Intensity::Luma, std::nullopt, ThresholdMethod::Yen, 1,
         recipe({20, 20}, StepSize::given(75), StepSize::off(), true)},
    };
    for (const ThresholdRule& rule : rules) {
        standalone.setRule(rule);
        EXPECT_EQ(standalone.rule(), rule) << thresholdMethodName(rule.method);
    }
}

// The Method box: Automatic first, then the named methods under the command
// line's names, each given back by rule() and shown again by setRule(); the
// check box and the level line say whose level it is.
TEST_F(RecipeWindowTest, TheMethodBoxOffersAutomaticFirstAndSaysWhoseLevelItIs)
{
    ColourPanel shown;
    ThresholdPanel& standalone = shown.panel;
    QComboBox* box = shown.method;
    ASSERT_EQ(box->count(), std::ssize(thresholdMethods()) + 1);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Automatic"));
    for (int entry = 1; entry < box->count(); ++entry) {
        box->setCurrentIndex(entry);
        const ThresholdMethod method = standalone.rule().method;
        EXPECT_EQ(box->itemText(entry).toLower().toStdString(), thresholdMethodName(method));
        ThresholdRule rule;
        rule.method = method;
        // Back to Automatic first, so that the index checked below can only have been set by
        // setRule().
        box->setCurrentIndex(0);
        standalone.setRule(rule);
        EXPECT_EQ(box->currentIndex(), entry) << thresholdMethodName(method);
    }

    struct Case {
        ThresholdMethod method;
        bool diameter;
        std::optional<Stain> stain;
        double factor;
        const char* checkBox;
        const char* levelSays;
        const char* firstPass; // the tip's, under the recipe's own level
    };
    // Automatic means Otsu without a diameter, stain or no stain, and the recipe's own level with
    // one. That level's first pass is triangle, or Otsu under a stain. A method chosen by name
    // keeps its name even with a diameter. The factor is written only when it is not 1, with two
    // decimals: 0.8 reads × 0.80.
    const Case cases[] = {
        {ThresholdMethod::Auto, false, std::nullopt, 1, "Automatic level (Otsu)", "; Otsu's level", nullptr},
        {ThresholdMethod::Auto, false, Stain::Eosin, 1, "Automatic level (Otsu)", "; Otsu's level", nullptr},
        {ThresholdMethod::Auto, true, std::nullopt, 1, "Automatic level (the recipe's)", "; the recipe's level",
         "triangle"},
        {ThresholdMethod::Auto, true, Stain::Hematoxylin, 0.8, "Automatic level (the recipe's)",
         "; the recipe's level × 0.80", "Otsu"},
        {ThresholdMethod::Otsu, true, std::nullopt, 1, "Automatic level (Otsu)", "; Otsu's level", nullptr},
        {ThresholdMethod::Li, false, std::nullopt, 1, "Automatic level (Li)", "; Li level", nullptr},
        {ThresholdMethod::MinError, true, std::nullopt, 1.5, "Automatic level (MinError)", "; MinError level × 1.50",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(thresholdMethodName(c.method)) + (c.diameter ? " with a diameter" : "")
                     + (c.stain ? " under a stain" : ""));
        ThresholdRule rule;
        rule.method = c.method;
        rule.factor = c.factor;
        rule.stain = c.stain;
        // Only the diameter is given; the recipe's other steps keep their defaults.
        if (c.diameter)
            rule.recipe = MicrographRecipe{DiameterRange{10, 40}};
        standalone.setRule(rule);
        EXPECT_EQ(standalone.rule(), rule);
        EXPECT_EQ(shown.automatic->text(), QString::fromUtf8(c.checkBox));
        const QLabel& line = *shown.levelInfo;
        EXPECT_TRUE(line.text().endsWith(QString::fromUtf8(c.levelSays))) << line.text().toStdString();
        // One check serves both kinds of row. With a first pass named, the tip must contain that
        // name; without one, the search is for "the recipe's" and must find nothing.
        EXPECT_EQ(line.toolTip().contains(QLatin1String(c.firstPass ? c.firstPass : "the recipe's")),
                  c.firstPass != nullptr)
            << line.toolTip().toStdString();
    }
}

// The Stain box gives the rule its stain: the cells turn bright, the
// channel is not offered and the level may reach the stain's 16 bits; None
// gives all of that back. On a grey picture the box is off and the rule has
// no stain.
TEST_F(RecipeWindowTest, TheStainBoxGivesTheRulesStainAndTakesTheChannel)
{
    ColourPanel shown;
    ThresholdPanel& standalone = shown.panel;
    QComboBox* stains = shown.stains;
    QComboBox* channel = shown.channel;
    ASSERT_TRUE(stains->isEnabled());

    struct Case {
        int entry;
        std::optional<Stain> stain;
        const char* shown;
    };
    // None comes last, straight after a stain, so its row checks that dark cells, the channel box
    // and the limit of 255 really come back.
    const Case cases[] = {
        {1, Stain::Hematoxylin, "Hematoxylin"},
        {2, Stain::Eosin, "Eosin"},
        {3, Stain::Dab, "DAB"},
        {0, std::nullopt, "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Gives the stain something to override: the rule must say Bright while a stain is chosen,
        // though Dark was checked just before, and Dark again under None.
        shown.dark->setChecked(true);
        channel->setCurrentIndex(2);
        stains->setCurrentIndex(c.entry);
        EXPECT_EQ(stains->currentText(), QString::fromLatin1(c.shown));
        const ThresholdRule rule = standalone.rule();
        EXPECT_EQ(rule.stain, c.stain);
        EXPECT_EQ(rule.cells, c.stain ? CellTone::Bright : CellTone::Dark);
        EXPECT_EQ(channel->isEnabled(), !c.stain);
        // 65535 is the largest 16-bit value and 255 the largest 8-bit one, the depth of the
        // picture itself.
        EXPECT_EQ(shown.levelSpin->maximum(), c.stain ? 65535 : 255);
        if (c.stain) {
            EXPECT_EQ(stains->currentText().toLower().toStdString(), stainName(*c.stain));
            // Shown again as it was given.
            stains->setCurrentIndex(0);
            standalone.setRule(rule);
            EXPECT_EQ(standalone.rule(), rule);
            EXPECT_EQ(stains->currentIndex(), c.entry);
        }
    }

    // The panel already shows a stain when the grey picture arrives, so the checks below prove
    // that the stain is dropped and not merely never chosen.
    ThresholdRule stained;
    stained.stain = Stain::Hematoxylin;
    standalone.setRule(stained);
    Raster grey;
    grey.width = 2;
    grey.height = 1;
    grey.samples = {20, 200};
    standalone.setSamples(std::make_shared<const Raster>(grey));
    EXPECT_FALSE(stains->isEnabled());
    EXPECT_FALSE(channel->isEnabled());
    EXPECT_EQ(standalone.rule(), ThresholdRule{});
}

TEST_F(RecipeWindowTest, ThePreviewIsWhatSearchCountsWithSpecksGreyAndTheHistogramPrepared)
{
    const std::string path = openLitCells();
    thresholdOn();
    // Bars and preview are kept from before the recipe, at the automatic level, for the comparison
    // once it is switched off again.
    const std::vector<std::uint64_t> plainBars = bars();
    const Picture plainPreview = doc().display();

    recipeOn(10, 30);
    // Taken from the panel and not written out here, so the expected picture is made with every
    // setting the panel really holds.
    const ThresholdRule rule = panel().rule();
    ASSERT_TRUE(rule.recipe);
    EXPECT_EQ(doc().threshold(), rule);

    // The preview: the rule's mask framed, what its size filter leaves out grey.
    const auto raster = std::make_shared<const Raster>(readRaster(path));
    const RuledPicture ruled = applyCellRule(raster, rule);
    Picture expected = ruled.picture;
    frameWorkPicture(expected, expected.width(), expected.height());
    std::vector<std::uint32_t> labels;
    const CellTable table = labelCells(expected, labels);
    // Indexed by cell number, which can be as high as table.size(), hence one entry more than
    // there are cells. Everything starts White and only the cells outside the size range are
    // turned grey.
    std::vector<Color> colors(std::size_t(table.size()) + 1, White);
    table.forEach([&](const CellRecord& cell) {
        if (!ruled.sizes->sizeFilter().keeps(cell))
            colors[std::size_t(cell.number)] = DroppedGrey;
    });
    paintLabelledCells(expected, labels, colors);
    EXPECT_TRUE(samePixels(doc().display(), expected));
    // The line above checks the document's picture; this one checks that the view has painted it.
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
    for (const Point s : LitCells::Specks)
        EXPECT_EQ(doc().display().pixel(s.X, s.Y), DroppedGrey);
    EXPECT_EQ(doc().display().pixel(LitCells::Hole.X, LitCells::Hole.Y), White) << "the hole is filled";

    // The histogram and automatic level are the prepared samples'.
    const PreparedMicrograph prepared = prepareMicrograph(raster, rule);
    EXPECT_EQ(bars(), histogramOf(*prepared.samples));
    // Without this, the check above would also pass on a picture that preparation leaves
    // unchanged.
    EXPECT_NE(bars(), plainBars);
    EXPECT_EQ(panel().level(), ruled.level);

    // A chosen level thresholds the same prepared samples again.
    panelChild<QCheckBox>("AutomaticLevel")->setChecked(false);
    panelChild<QSpinBox>("LevelSpin")->setValue(int(ruled.level) + 40);
    waitForPreview();
    // The mask is cut from samples already prepared, with no second preparation. It knows nothing
    // of the size filter, so a disc left out may be grey in the preview and white here; comparing
    // only black with not black allows for that.
    const Picture higher = cellMask(prepared, ruled.level + 40);
    for (const LitCells::Disc& d : LitCells::Cells)
        EXPECT_EQ(doc().display().pixel(d.x, d.y) == Black, higher.pixel(d.x, d.y) == Black);
    // The plain preview was taken at the automatic level, so the level must be automatic again
    // before the two can match.
    panelChild<QCheckBox>("AutomaticLevel")->setChecked(true);
    waitForPreview();

    // Off again: the plain threshold's preview and histogram, as before.
    panelChild<QGroupBox>("DiameterGroup")->setChecked(false);
    waitForPreview();
    EXPECT_FALSE(doc().threshold()->recipe);
    EXPECT_EQ(bars(), plainBars);
    EXPECT_TRUE(samePixels(doc().display(), plainPreview));
}

TEST_F(RecipeWindowTest, SearchTheLiveCountAndTheCellsPanelCountTheSameCells)
{
    const std::string path = openLitCells();
    thresholdOn();
    recipeOn(10, 30);
    const std::int64_t cells = LitCells::Small + LitCells::Large;
    // Makes sure of the test picture first: the rule has to keep as many cells as there are discs,
    // or the numbers below would mean nothing.
    ASSERT_EQ(keptByTheRule(path, panel().rule()), cells);
    Picture work = applyCellRule(std::make_shared<const Raster>(readRaster(path)), panel().rule()).picture;
    frameWorkPicture(work, work.width(), work.height());
    // Counts every region of the mask, with no size filter, so that regions less cells is what the
    // recipe leaves out.
    const std::int64_t regions = measureCells(work).size();
    // At least one region must be left out, or the label and the grey specks would have nothing to
    // show.
    ASSERT_GT(regions, cells);

    EXPECT_EQ(label("LiveCountPanel"), QStringLiteral("%1 cells").arg(cells));
    count();
    // value(0) gives an empty string if no message came, so the comparison fails instead of
    // reading past the end of the list.
    EXPECT_EQ(dialogs.informations.value(0), QStringLiteral("Quantity of cells is %1").arg(cells));
    EXPECT_EQ(label("LeftOutPanel"), QStringLiteral("%1 left out").arg(regions - cells));
    EXPECT_EQ(form->cellsPanel().model().rowCount(), cells);
    for (const Point s : LitCells::Specks)
        EXPECT_EQ(doc().display().pixel(s.X, s.Y), DroppedGrey);

    // The user's filter adds to the recipe's.
    form->cellsPanel().findChild<QSpinBox*>(QStringLiteral("MinAreaSpin"))->setValue(200);
    // The small discs fall below an area of 200 and only the large ones remain. The specks stay
    // out as well, because the recipe's filter still applies.
    form->cellsPanel().findChild<QCheckBox*>(QStringLiteral("MinAreaCheck"))->setChecked(true);
    waitForPreview();
    // Search is not run again: the new number appears in the status line as soon as the filter has
    // taken effect.
    EXPECT_EQ(statusText(), QStringLiteral("Quantity of cells is %1").arg(LitCells::Large));
    EXPECT_EQ(form->cellsPanel().model().rowCount(), LitCells::Large);
    EXPECT_EQ(label("LiveCountPanel"), QStringLiteral("%1 cells (filtered)").arg(LitCells::Large));
}

// Lines change what a recipe leaves out: two touching discs are one giant,
// grey, until a line separates them into two cells; cleared, the preview is
// again that of the picture without lines, no white left where they were.
TEST_F(RecipeWindowTest, ThePreviewFollowsTheLinesDrawnAndCleared)
{
    Picture discs(120, 80, Black);
    // Each disc is 21 pixels across, from 30 to 50 and from 48 to 68. Their centres are 18 apart,
    // less than two radii, so they overlap and form one region 39 pixels wide.
    for (int y = 0; y < discs.height(); ++y)
        for (int x = 0; x < discs.width(); ++x)
            if (std::hypot(x - 40, y - 40) <= 10 || std::hypot(x - 58, y - 40) <= 10)
                discs.setPixel(x, y, White);
    open(discs, "discs.bmp");
    thresholdOn();
    // One disc of 21 pixels lies within 10 to 24. The joined pair does not, whether taken by its
    // width of 39 or as a circle of equal area, about 28 across.
    recipeOn(10, 24);
    const Picture unlined = doc().display();
    ASSERT_EQ(unlined.pixel(40, 40), DroppedGrey) << "one object too big for a cell";

    // The line runs down x = 49, midway between the centres. The discs meet there only from y = 36
    // to 44, so a line from 20 to 60 cuts right through the joint.
    drag({{49, 20}, {49, 60}});
    waitForPreview();
    EXPECT_EQ(doc().display().pixel(40, 40), White) << "two cells now";
    EXPECT_EQ(doc().display().pixel(58, 40), White);

    form->findChild<QAction*>(QStringLiteral("ClearLines1"))->trigger();
    waitForPreview();
    EXPECT_TRUE(samePixels(doc().display(), unlined));
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0) << "and on the screen";
}

TEST_F(RecipeWindowTest, TheSettingsStayAcrossOpensAndTheDiameterIsEstimatedOnlyWhenAsked)
{
    const std::string path = openLitCells();
    thresholdOn();
    // Turned on with no diameter chosen yet: the picture's own, estimated.
    panelChild<QGroupBox>("DiameterGroup")->setChecked(true);
    waitForPreview();
    ThresholdRule plain;
    // Estimated from the samples the document holds, under a default rule, which is what the panel
    // has at this point apart from the recipe.
    const DiameterRange estimated = *estimateCellDiameter(*doc().samples(), plain);
    // A QDoubleSpinBox rounds to the decimals it shows, so the ends are compared within a
    // tolerance.
    EXPECT_NEAR(panelChild<QDoubleSpinBox>("DiameterMin")->value(), estimated.smallest, 0.05);
    EXPECT_NEAR(panelChild<QDoubleSpinBox>("DiameterMax")->value(), estimated.largest, 0.05);

    // Chosen settings, then another picture.
    panelChild<QDoubleSpinBox>("DiameterMax")->setValue(36);
    panelChild<QDoubleSpinBox>("DiameterMin")->setValue(12);
    // Entry 0 is Automatic, so this is the second of the named methods.
    panelChild<QComboBox>("MethodBox")->setCurrentIndex(2);
    panelChild<QDoubleSpinBox>("FactorSpin")->setValue(0.9);
    panelChild<QComboBox>("BackgroundMode")->setCurrentIndex(1); // off
    panelChild<QComboBox>("SmoothingMode")->setCurrentIndex(2);  // given
    panelChild<QDoubleSpinBox>("SmoothingSigma")->setValue(1.5);
    panelChild<QCheckBox>("FillHoles")->setChecked(false);
    waitForPreview();
    const ThresholdRule chosen = panel().rule();
    // ASSERT and not EXPECT, since the checks that follow look inside the recipe.
    ASSERT_TRUE(chosen.recipe);
    EXPECT_EQ(chosen.recipe->diameter, (DiameterRange{12, 36}));
    EXPECT_EQ(chosen.recipe->background, StepSize::off());
    EXPECT_EQ(chosen.recipe->smoothing, StepSize::given(1.5));
    EXPECT_FALSE(chosen.recipe->fillHoles);

    Picture other = LitCells::picture();
    // A black stroke 60 pixels long makes the second file differ from the first.
    for (int x = 0; x < 60; ++x)
        other.setPixel(x, 100, Black);
    openPath(folder.write("other.bmp", other));
    waitForPreview();
    // Equality covers the diameter too: opening a picture must keep 12 to 36 and not estimate
    // afresh. The panel and the document are checked separately, as either could lose the rule
    // alone.
    EXPECT_EQ(panel().rule(), chosen);
    EXPECT_EQ(doc().threshold(), chosen);
    count();
    EXPECT_EQ(dialogs.informations.value(0),
              QStringLiteral("Quantity of cells is %1").arg(keptByTheRule(doc().PictureFileName(), chosen)));

    // Estimate asks the picture again.
    panelChild<QPushButton>("EstimateDiameter")->click();
    waitForPreview();
    // The estimate takes the chosen rule this time, not a default one, because the button works
    // under the settings the panel then shows.
    const DiameterRange again = *estimateCellDiameter(*doc().samples(), chosen);
    EXPECT_NEAR(panelChild<QDoubleSpinBox>("DiameterMin")->value(), again.smallest, 0.05);
    EXPECT_NEAR(panelChild<QDoubleSpinBox>("DiameterMax")->value(), again.largest, 0.05);
    // The range ends at twice the typical diameter, so half the upper end gives it back: a range
    // up to 40 would show 20.
    EXPECT_NEAR(panelChild<QDoubleSpinBox>("Diameter")->value(), again.largest / 2, 0.05) << "the typical one";
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// Nuclei 100 px across are given as 100, as --diameter 100 takes them: the
// range is half to twice that (from 0.7 times under a stain, whose cells
// are rounder) and may still be edited on its own.
TEST(CellDiameter, OneTypicalDiameterSetsTheRangeUnderIt)
{
    struct Case {
        const char* stain;
        double typical;
        DiameterRange range;
    };
    // Without a stain 100 gives 0.5 × 100 = 50 and 2 × 100 = 200, and 7 gives 3.5 and 14, a lower
    // end that is not whole. Under hematoxylin only the lower end moves, to 0.7 × 100 = 70.
    const Case cases[] = {{"None", 100, {50, 200}}, {"None", 7, {3.5, 14}}, {"Hematoxylin", 100, {70, 200}}};
    for (const Case& c : cases) {
        // A new panel for each case, so no range or stain is carried over from the one before.
        ColourPanel colour;
        // Chosen before the diameter is typed, since the stain decides which factor sets the lower
        // end.
        colour.stains->setCurrentText(c.stain);
        auto* group = colour.widget<QGroupBox>("DiameterGroup");
        auto* typical = colour.widget<QDoubleSpinBox>("Diameter");
        auto* from = colour.widget<QDoubleSpinBox>("DiameterMin");
        auto* to = colour.widget<QDoubleSpinBox>("DiameterMax");
        // The rule has a recipe only while this group is checked, and the checks below read the
        // diameter from it.
        group->setChecked(true);
        typical->setValue(c.typical);
        EXPECT_EQ(colour.panel.rule().recipe->diameter, c.range) << c.stain << " " << c.typical;
        EXPECT_EQ(from->value(), c.range.smallest);
        EXPECT_EQ(to->value(), c.range.largest);

        // In the first case 50 becomes 51: the range is then 51 to 200 while the typical diameter
        // still reads 100. Editing an end neither recomputes the typical value nor sets the range
        // from it again.
        from->setValue(c.range.smallest + 1);
        EXPECT_EQ(to->value(), c.range.largest) << "the other end stays";
        EXPECT_EQ(typical->value(), c.typical);
        EXPECT_EQ(colour.panel.rule().recipe->diameter, (DiameterRange{c.range.smallest + 1, c.range.largest}));
    }
}

} // namespace
