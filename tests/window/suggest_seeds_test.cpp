// The seeds of the suggested lines: automatic (the default) and shape always,
// intensity under a recipe,
// the proposals being the cuts planSplit makes of the picture Search counts
// with the same choice (and isletrix-count --split the same).
#include "window_fixture.h"

#include "shell/suggestions_panel.h"
#include "shell/threshold_panel.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/bmp.h"
#include "analysis/split/count_split.h"
#include "tests/synthetic_micrograph.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace isletrix;

namespace {

constexpr double Diameter = 24;

// A synthetic micrograph of round cells with, beside them on its background,
// two cells that touch across a neck, and two nuclei overlapping so much
// that their outline has none, each brightest in its middle and their
// light adding up where they overlap.
struct PlantedPairs {
    Picture picture;
    Point necked;   // between the two touching cells
    Point neckless; // between the two overlapping nuclei
};

PlantedPairs plantedPairs()
{
    const SyntheticMicrograph m = syntheticMicrograph(160, 120, Diameter, 11);
    Raster r = m.raster;
    r.width = 280;
    r.samples.assign(std::size_t(r.width) * std::size_t(r.height), 0);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 4);
    const double radius = Diameter / 2;
    const Point touching[] = {{190, 35}, {213, 35}};
    const Point overlapping[] = {{200, 85}, {220, 85}};
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            double v = x < m.raster.width ? m.raster.row(y)[x] : 125 + noise(random);
            double cell = 0;
            for (const Point c : touching) {
                const double d = std::hypot(x - c.X, y - c.Y);
                cell = std::max(cell, std::clamp((radius - d) / 2 + 0.5, 0.0, 1.0) * (60 - 20 * d / radius));
            }
            for (const Point c : overlapping)
                cell += 100 * std::exp(-(std::pow(x - c.X, 2) + std::pow(y - c.Y, 2)) / (2 * std::pow(radius / 1.5, 2)));
            r.samples[std::size_t(y) * std::size_t(r.width) + std::size_t(x)] =
                std::uint16_t(std::clamp(std::lround(v + cell), 0L, 255L));
        }
    return {greyPicture(r), {201, 35}, {210, 85}};
}

// Whether a cut passes within 3 pixels of `p`.
bool cutsNear(const std::vector<SplitProposal>& cuts, Point p)
{
    return std::any_of(cuts.begin(), cuts.end(), [&](const SplitProposal& cut) {
        return std::any_of(cut.pixels.begin(), cut.pixels.end(),
                           [&](Point q) { return std::abs(q.X - p.X) <= 3 && std::abs(q.Y - p.Y) <= 3; });
    });
}

class SuggestSeedsTest : public WindowTest {
protected:
    QAction* action(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QRadioButton* radio(const char* name) const
    {
        return form->suggestionsPanel().findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    QRadioButton* automatic() const { return radio("AutomaticSeedsRadio"); }
    QRadioButton* shape() const { return radio("ShapeSeedsRadio"); }
    QRadioButton* intensity() const { return radio("IntensitySeedsRadio"); }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form->suggestionsPending() && !form->previewPending() && !form->liveCountPending(); },
            60000));
        QCoreApplication::processEvents();
    }
    void suggest()
    {
        action("SuggestLines1")->trigger();
        settle();
    }
    // A click on a radio button, as the user makes it.
    void choose(QRadioButton* seeds)
    {
        QTest::mouseClick(seeds, Qt::LeftButton, {}, QPoint(8, seeds->height() / 2));
        settle();
    }
    void thresholdOn(bool on)
    {
        action("Threshold1")->setChecked(on);
        settle();
    }
    void diameterOn(bool on)
    {
        ThresholdPanel& panel = form->thresholdPanel();
        panel.findChild<QDoubleSpinBox*>(QStringLiteral("DiameterMax"))->setValue(2 * Diameter);
        panel.findChild<QDoubleSpinBox*>(QStringLiteral("DiameterMin"))->setValue(Diameter / 2);
        panel.findChild<QGroupBox*>(QStringLiteral("DiameterGroup"))->setChecked(on);
        settle();
    }
    std::vector<std::vector<Point>> shown() const
    {
        std::vector<std::vector<Point>> cuts;
        for (std::size_t i = 0; i < form->suggestions().size(); ++i)
            cuts.push_back(form->suggestions().pixels(i));
        return cuts;
    }
    static std::vector<std::vector<Point>> pixelsOf(const std::vector<SplitProposal>& cuts)
    {
        std::vector<std::vector<Point>> pixels;
        for (const SplitProposal& cut : cuts)
            pixels.push_back(cut.pixels);
        return pixels;
    }
};

} // namespace

// The seeds chosen are the split's: Automatic (the default), Shape, and
// Intensity while a recipe allows it; each change of choice is announced
// once.
TEST(SuggestionsPanel, TheSeedsChosenAreTheSplitsSeeds)
{
    QAction keepAll, dropAll, finish;
    SuggestionsPanel panel(&keepAll, &dropAll, &finish);
    const auto radio = [&](const char* name) { return panel.findChild<QRadioButton*>(QString::fromLatin1(name)); };
    QSignalSpy changes(&panel, &SuggestionsPanel::seedsChanged);
    EXPECT_EQ(panel.seeds(), SplitSeeds::Auto);
    EXPECT_TRUE(radio("AutomaticSeedsRadio")->isChecked());

    struct Case {
        const char* radio;
        bool recipe;
        SplitSeeds seeds;
    };
    const Case cases[] = {
        {"ShapeSeedsRadio", false, SplitSeeds::Shape},
        {"AutomaticSeedsRadio", false, SplitSeeds::Auto},
        {"IntensitySeedsRadio", true, SplitSeeds::Intensity},
        {"ShapeSeedsRadio", true, SplitSeeds::Shape},
        {"AutomaticSeedsRadio", true, SplitSeeds::Auto},
    };
    int announced = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        panel.allowIntensity(c.recipe);
        radio(c.radio)->click();
        EXPECT_EQ(panel.seeds(), c.seeds);
        EXPECT_EQ(changes.count(), ++announced);
        radio(c.radio)->click();
        EXPECT_EQ(changes.count(), announced) << "the same seeds again";
    }

    // Intensity no longer allowed: Automatic, by shape without the recipe,
    // not announced as the user's choice.
    radio("IntensitySeedsRadio")->click();
    ++announced;
    panel.allowIntensity(false);
    EXPECT_EQ(panel.seeds(), SplitSeeds::Auto);
    EXPECT_TRUE(radio("AutomaticSeedsRadio")->isChecked());
    EXPECT_EQ(changes.count(), announced);
}

// Intensity is offered only while a cell diameter is on; without it the
// panel says why and shows Automatic (by shape there), whatever was chosen
// before.
TEST_F(SuggestSeedsTest, IntensityNeedsACellDiameter)
{
    open(plantedPairs().picture);
    struct Step {
        const char* what;
        bool threshold;
        bool diameter;
        bool offered;
    };
    const Step steps[] = {
        {"no threshold", false, false, false},
        {"a threshold without a diameter", true, false, false},
        {"a cell diameter", true, true, true},
        {"the diameter off again", true, false, false},
        {"on again", true, true, true},
        {"the threshold off", false, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        thresholdOn(s.threshold);
        if (s.threshold)
            diameterOn(s.diameter);
        suggest();
        EXPECT_EQ(intensity()->isEnabled(), s.offered);
        EXPECT_EQ(intensity()->toolTip().contains("Cell diameter"), !s.offered) << intensity()->toolTip().toStdString();
        if (s.offered) {
            choose(intensity());
            EXPECT_TRUE(intensity()->isChecked());
            EXPECT_EQ(form->suggestionsPanel().seeds(), SplitSeeds::Intensity);
        } else {
            EXPECT_TRUE(automatic()->isChecked()) << "no choice shown that is not made";
            EXPECT_EQ(form->suggestionsPanel().seeds(), SplitSeeds::Auto);
            choose(intensity());
            EXPECT_TRUE(automatic()->isChecked());
        }
        action("FinishSuggestions1")->trigger();
    }
}

// Every choice of seeds and smallest cell proposes the cuts planSplit makes
// of the picture Search counts with the same choice: intensity cuts the
// pair without a neck, shape leaves it whole, and back to Shape the shape
// cuts return.
TEST_F(SuggestSeedsTest, ProposalsAreThePlannedSplitOfEachChoice)
{
    const PlantedPairs pairs = plantedPairs();
    const std::string path = folder.write("pairs.bmp", pairs.picture);
    openPath(path);
    thresholdOn(true);
    diameterOn(true);
    // A line already drawn is in the picture split.
    drag({{20, 30}, {60, 30}});
    settle();
    suggest();

    const std::optional<ThresholdRule>& rule = doc().threshold();
    ASSERT_TRUE(rule && rule->recipe);
    const CountSource source = readCountSource(path, 0, rule, false, true);
    ASSERT_TRUE(source.sizes && source.brightness);
    Picture work = source.picture;
    prepareWorkPicture(work, doc().LinesBitmap());
    const auto planned = [&](SplitSeeds seeds, std::optional<double> smallest) {
        return planSplit(work, {seeds, smallest}, source.sizes, source.brightness.get());
    };
    auto* spin = form->findChild<QDoubleSpinBox*>(QStringLiteral("SmallestCellSpin"));

    struct Step {
        const char* what;
        std::function<void()> change;
        SplitSeeds seeds;
        std::optional<double> smallest;
    };
    const Step steps[] = {
        {"automatic at first", [] {}, SplitSeeds::Auto, std::nullopt},
        {"shape", [&] { choose(shape()); }, SplitSeeds::Shape, std::nullopt},
        {"intensity", [&] { choose(intensity()); }, SplitSeeds::Intensity, std::nullopt},
        {"shape again", [&] { choose(shape()); }, SplitSeeds::Shape, std::nullopt},
        {"intensity, a smallest cell chosen", [&] { choose(intensity()); spin->setValue(16); settle(); },
         SplitSeeds::Intensity, 16.0},
        {"shape, the smallest cell kept", [&] { choose(shape()); }, SplitSeeds::Shape, 16.0},
        {"automatic, the smallest cell kept", [&] { choose(automatic()); }, SplitSeeds::Auto, 16.0},
        {"intensity, Suggest again", [&] { choose(intensity()); suggest(); }, SplitSeeds::Intensity, 16.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        const PlannedSplit expected = planned(s.seeds, s.smallest);
        ASSERT_FALSE(expected.proposals.empty());
        EXPECT_EQ(shown(), pixelsOf(expected.proposals));
        EXPECT_NEAR(spin->value(), expected.smallestCell, 0.05);
        if (!s.smallest) {
            // At the recipe's smallest cell, what tells the seeds apart.
            EXPECT_TRUE(cutsNear(expected.proposals, pairs.necked));
            // The overlapping nuclei are smooth: automatic seeds them on
            // their brightness too.
            EXPECT_EQ(cutsNear(expected.proposals, pairs.neckless), s.seeds != SplitSeeds::Shape)
                << "no neck: only the two brightest middles part the nuclei";
        }
    }

    // A click on the seeds already chosen proposes nothing again: the kept
    // proposals stay shown, kept.
    action("KeepAll1")->trigger();
    const std::vector<std::vector<Point>> kept = shown();
    choose(intensity());
    EXPECT_EQ(shown(), kept);
    EXPECT_TRUE(form->suggestions().kept(0, doc()));
}

// Kept, the intensity proposals are the lines isletrix-count saves with
// --split intensity and the same diameter.
TEST_F(SuggestSeedsTest, KeptIntensityLinesAreTheCommandLineSplit)
{
    const std::string path = folder.write("pairs.bmp", plantedPairs().picture);
    openPath(path);
    thresholdOn(true);
    diameterOn(true);
    suggest();
    choose(intensity());
    ASSERT_FALSE(form->suggestions().empty());
    action("KeepAll1")->trigger();
    dialogs.saveLinesAnswers << QString::fromStdString(folder.path("kept.bmp"));
    action("SaveLines1")->trigger();

    QProcess program;
    program.start(QStringLiteral(ISLETRIX_COUNT_PATH),
                  {QStringLiteral("--threshold"), QStringLiteral("auto"), QStringLiteral("--diameter"),
                   QStringLiteral("%1-%2").arg(Diameter / 2).arg(2 * Diameter), QStringLiteral("--split"),
                   QStringLiteral("intensity"), QStringLiteral("--save-lines"),
                   QString::fromStdString(folder.path("split.bmp")), QString::fromStdString(path)});
    ASSERT_TRUE(program.waitForFinished(30000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(samePixels(readBmpFile(folder.path("split.bmp")), readBmpFile(folder.path("kept.bmp"))));
}
