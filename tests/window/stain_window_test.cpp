// Brightfield pictures in the window: the Threshold panel's stain counts
// what applyCellRule and isletrix-count count with the same stain, with and
// without a cell diameter and a split.
#include "window_fixture.h"

#include "analysis/count/cell_count.h"
#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"
#include "analysis/recipe/cell_rule.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTest>

#include <random>

using namespace isletrix;

namespace {

// An H&E-like picture: purple nuclei on pink tissue, grainy, two of them
// touching across a neck, and a few purple specks.
struct StainedNuclei {
    static constexpr int Radius = 8;
    static constexpr Point Singles[] = {{25, 25}, {70, 22}, {120, 28}, {30, 85}, {75, 92}};
    static constexpr Point Pair[] = {{112, 82}, {126, 82}};
    static constexpr Point Specks[] = {{50, 55}, {95, 58}};
    static constexpr int Nuclei = 7;

    static Picture picture()
    {
        Picture p(160, 120);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> grain(-8, 8);
        const auto inside = [](Point c, int x, int y) {
            return (x - c.X) * (x - c.X) + (y - c.Y) * (y - c.Y) <= Radius * Radius;
        };
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                bool nucleus = false;
                for (const Point c : Singles)
                    nucleus |= inside(c, x, y);
                for (const Point c : Pair)
                    nucleus |= inside(c, x, y);
                for (const Point s : Specks)
                    nucleus |= x >= s.X && x < s.X + 3 && y >= s.Y && y < s.Y + 3;
                const int r = nucleus ? 85 : 235, g = nucleus ? 55 : 170, b = nucleus ? 145 : 205;
                const auto channel = [&](int v) { return std::uint8_t(std::clamp(v + grain(random), 0, 255)); };
                p.setPixel(x, y, rgb(channel(r), channel(g), channel(b)));
            }
        return p;
    }
};

class StainWindowTest : public WindowTest {
protected:
    QAction* action(const char* name) const { return child<QAction>(name); }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form->suggestionsPending() && !form->previewPending() && !form->liveCountPending(); },
            60000));
        QCoreApplication::processEvents();
    }
    void thresholdOn()
    {
        action("Threshold1")->setChecked(true);
        settle();
    }
    void chooseStain(int entry)
    {
        child<QComboBox>("StainBox")->setCurrentIndex(entry);
        settle();
    }
    QString liveCount() const { return form->findChild<QLabel*>(QStringLiteral("LiveCountPanel"))->text(); }
    std::string openNuclei()
    {
        const std::string path = folder.write("he.bmp", StainedNuclei::picture());
        openPath(path);
        return path;
    }
};

// What Search counts under the rule: applyCellRule's cells of the file,
// framed (no recipe here: no size filter).
std::int64_t cellsOfTheRule(const std::string& path, const ThresholdRule& rule)
{
    Picture work = applyCellRule(std::make_shared<const Raster>(readRaster(path)), rule).picture;
    frameWorkPicture(work, work.width(), work.height());
    return countCellsOnly(work);
}

} // namespace

// Each stain of the box: the preview, the live count and Search count
// applyCellRule's cells of the stain's amount; on hematoxylin those are the
// nuclei and the specks, the touching pair one.
TEST_F(StainWindowTest, SearchWithAStainCountsTheCellRulesCells)
{
    const std::string path = openNuclei();
    thresholdOn();
    struct Case {
        int entry;
        Stain stain;
    };
    const Case cases[] = {{1, Stain::Hematoxylin}, {2, Stain::Eosin}, {3, Stain::Dab}};
    for (const Case& c : cases) {
        SCOPED_TRACE(stainName(c.stain));
        chooseStain(c.entry);
        ThresholdRule rule;
        rule.stain = c.stain;
        EXPECT_EQ(doc().threshold(), rule);
        const std::int64_t cells = cellsOfTheRule(path, rule);
        if (c.stain == Stain::Hematoxylin) {
            EXPECT_EQ(cells, StainedNuclei::Nuclei - 1 + std::ssize(StainedNuclei::Specks));
        }

        Picture preview = applyCellRule(std::make_shared<const Raster>(readRaster(path)), rule).picture;
        frameWorkPicture(preview, preview.width(), preview.height());
        EXPECT_TRUE(samePixels(doc().display(), preview));
        EXPECT_EQ(liveCount(), QStringLiteral("%1 cells").arg(cells));
        count();
        EXPECT_EQ(dialogs.informations.last(), QStringLiteral("Quantity of cells is %1").arg(cells));
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// Under a stain with a cell diameter D (0.7 D to 2 D, as --diameter D means
// there), the suggested lines kept and Search give isletrix-count
// --stain hematoxylin --diameter D --split's count and lines.
TEST_F(StainWindowTest, KeptSuggestionsUnderAStainAndDiameterAreTheCommandLineSplit)
{
    const std::string path = openNuclei();
    thresholdOn();
    chooseStain(1);
    constexpr double Diameter = 2 * StainedNuclei::Radius;
    const DiameterRange range = diameterAround(Diameter, true);
    child<QDoubleSpinBox>("DiameterMax")->setValue(range.largest);
    child<QDoubleSpinBox>("DiameterMin")->setValue(range.smallest);
    child<QGroupBox>("DiameterGroup")->setChecked(true);
    settle();
    ASSERT_TRUE(doc().threshold() && doc().threshold()->recipe);
    EXPECT_EQ(doc().threshold()->recipe->diameter, range);

    action("SuggestLines1")->trigger();
    settle();
    ASSERT_FALSE(form->suggestions().empty()) << "the touching pair is parted";
    action("KeepAll1")->trigger();
    settle();
    count();
    dialogs.saveLinesAnswers << QString::fromStdString(folder.path("kept.bmp"));
    action("SaveLines1")->trigger();

    QProcess program;
    program.start(QStringLiteral(ISLETRIX_COUNT_PATH),
                  {QStringLiteral("--threshold"), QStringLiteral("auto"), QStringLiteral("--stain"),
                   QStringLiteral("hematoxylin"), QStringLiteral("--diameter"), QString::number(Diameter),
                   QStringLiteral("--split"), QStringLiteral("--save-lines"),
                   QString::fromStdString(folder.path("split.bmp")), QString::fromStdString(path)});
    ASSERT_TRUE(program.waitForFinished(30000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString printed =
        QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), -1);
    EXPECT_EQ(printed, QStringLiteral("Quantity of cells is %1").arg(StainedNuclei::Nuclei))
        << "every nucleus, the specks left out";
    EXPECT_EQ(dialogs.informations.value(0), printed);
    EXPECT_EQ(liveCount(), QStringLiteral("%1 cells").arg(StainedNuclei::Nuclei));
    EXPECT_TRUE(samePixels(readBmpFile(folder.path("split.bmp")), readBmpFile(folder.path("kept.bmp"))));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// A grey picture has no stain to separate: the choice waits, the channel
// is offered again and the picture counts without errors; a colour picture
// opened next takes the stain again.
TEST_F(StainWindowTest, AGreyPictureSetsTheStainAsideUntilAColourOneOpens)
{
    const std::string path = openNuclei();
    thresholdOn();
    chooseStain(1);
    ASSERT_EQ(doc().threshold()->stain, Stain::Hematoxylin);

    openPath(ISLETRIX_TEST_DATA_DIR "/window/blobs16.png");
    settle();
    EXPECT_FALSE(doc().threshold()->stain);
    EXPECT_FALSE(child<QComboBox>("StainBox")->isEnabled());
    count();
    EXPECT_TRUE(dialogs.informations.value(0).startsWith(QStringLiteral("Quantity of cells is ")));

    openPath(path);
    settle();
    EXPECT_EQ(doc().threshold()->stain, Stain::Hematoxylin);
    EXPECT_TRUE(child<QComboBox>("StainBox")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("IntensityBox")->isEnabled());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}
