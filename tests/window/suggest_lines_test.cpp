// Suggested lines: proposals shown over the picture, kept as ordinary lines
// (undo, redo, Save lines) or dropped without a trace.
#include "window_fixture.h"

#include "shell/suggestions_panel.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/bmp.h"
#include "analysis/fill_colors.h"
#include "analysis/split/split_proposals.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <functional>

using namespace isletrix;

namespace {

// Discs of radius 12, 21 pixels apart, in a row on black: one white region
// that is `discs` round cells.
Picture touchingDiscs(int discs, int height = 44)
{
    Picture p(21 * discs + 23, height, Black);
    for (int d = 0; d < discs; ++d) {
        const int cx = 21 + 21 * d;
        const int cy = height / 2;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 144)
                    p.setPixel(x, y, White);
    }
    return p;
}

class SuggestLinesTest : public WindowTest {
protected:
    QAction* action(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QString liveText() const { return form->findChild<QLabel*>(QStringLiteral("LiveCountPanel"))->text(); }
    const LineSuggestions& suggestions() const { return form->suggestions(); }
    void suggest()
    {
        action("SuggestLines1")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->suggestionsPending(); }, 60000));
        QCoreApplication::processEvents();
    }
    // A click on the middle pixel of a proposal, at the view's zoom.
    void click(std::size_t proposal, Qt::MouseButton button = Qt::LeftButton)
    {
        const std::vector<Point>& cut = suggestions().pixels(proposal);
        const Point p = cut[cut.size() / 2];
        const QRect at = view()->widgetRect(QRect(p.X, p.Y, 1, 1));
        QTest::mouseClick(view(), button, {}, at.center());
    }
    std::vector<bool> marksKept() const
    {
        std::vector<bool> kept;
        for (const LineMark& mark : view()->lineMarks())
            kept.push_back(mark.kept);
        return kept;
    }
    // The picture Search would count now, made from the file it reads.
    Picture searchWork() const
    {
        Picture work = readCountInput(doc().PictureFileName(), doc().Page(), doc().threshold());
        prepareWorkPicture(work, doc().LinesBitmap());
        return work;
    }
    static std::int64_t plainCount(Picture work)
    {
        FillColorSource colors(1);
        return scanCells(work, colors);
    }
    // `lines` with every pixel of the proposal black.
    Picture withCut(Picture lines, std::size_t proposal) const
    {
        for (const Point p : suggestions().pixels(proposal))
            lines.setPixel(p.X, p.Y, Black);
        return lines;
    }
};

} // namespace

// Nothing changes but the overlay: the lines, the display and the count
// stay; the proposals are those made for the picture Search would count,
// lines merged.
TEST_F(SuggestLinesTest, SuggestShowsProposalsAndChangesNothing)
{
    EXPECT_FALSE(action("SuggestLines1")->isEnabled()) << "no picture yet";
    open(touchingDiscs(3));
    // A line already between the first two discs: only the other cut is left.
    drag({{31, 0}, {31, 43}});
    const Picture lines = doc().LinesBitmap();
    const Picture display = doc().display();
    EXPECT_EQ(liveText(), "2 cells");
    const int room = form->centralWidget()->width();
    const int width = form->width();

    suggest();
    QTest::qWait(50);
    EXPECT_EQ(form->centralWidget()->width(), room) << "the window grew by the panel: the picture keeps its room";
    // The size it proposes for says what it is.
    const auto* smallest = child<QDoubleSpinBox>("SmallestCellSpin");
    QString caption;
    for (const QLabel* label : form->suggestionsPanel().findChildren<QLabel*>())
        if (label->buddy() == smallest)
            caption = label->text();
    EXPECT_EQ(caption, "Smallest cell diameter:");
    const Picture work = searchWork();
    const std::vector<SplitProposal> expected = proposeSplits(work, defaultSmallestCell(work));
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(suggestions().size(), 1u);
    EXPECT_EQ(suggestions().pixels(0), expected[0].pixels);
    EXPECT_EQ(marksKept(), std::vector<bool>{false});
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), lines));
    EXPECT_TRUE(samePixels(doc().display(), display));
    EXPECT_EQ(pixelsDifferingFromView(display, *view()), 0) << "the overlay is drawn, never put in the image";
    EXPECT_EQ(liveText(), "2 cells");
    EXPECT_NEAR(form->findChild<QDoubleSpinBox*>(QStringLiteral("SmallestCellSpin"))->value(),
                defaultSmallestCell(work), 0.05);

    action("FinishSuggestions1")->trigger();
    QTest::qWait(50);
    EXPECT_EQ(form->width(), width) << "and gives the room back when done";
    EXPECT_EQ(form->centralWidget()->width(), room);
}

// Keeping one is one step: lines, live count, undo and redo follow, and the
// overlay shows it kept exactly while its pixels are lines.
TEST_F(SuggestLinesTest, KeepingOneIsOneStepThatUndoAndRedoFollow)
{
    open(touchingDiscs(3));
    suggest();
    ASSERT_EQ(suggestions().size(), 2u);
    const Picture before = doc().LinesBitmap();
    const std::size_t steps = doc().linesSteps().size();
    EXPECT_EQ(liveText(), "1 cell");

    click(1);
    const Picture kept = withCut(before, 1);
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), kept));
    EXPECT_EQ(doc().linesSteps().size(), steps + 1);
    EXPECT_EQ(liveText(), "2 cells");
    EXPECT_EQ(liveText(), QStringLiteral("%1 cells").arg(plainCount(searchWork())));
    EXPECT_EQ(marksKept(), (std::vector<bool>{false, true}));
    for (const Point p : suggestions().pixels(1))
        EXPECT_EQ(doc().display().pixel(p.X, p.Y), Black) << "an ordinary line on the display";

    action("Undo1")->trigger();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), before));
    EXPECT_EQ(liveText(), "1 cell");
    EXPECT_EQ(marksKept(), (std::vector<bool>{false, false})) << "shown again, to keep or drop";
    action("Redo1")->trigger();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), kept));
    EXPECT_EQ(liveText(), "2 cells");
    EXPECT_EQ(marksKept(), (std::vector<bool>{false, true}));

    // A second click takes it back, as a step of its own.
    click(1);
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), before));
    EXPECT_EQ(doc().linesSteps().size(), steps + 2);
    EXPECT_EQ(liveText(), "1 cell");
}

// Dropping leaves no trace: a right click on an undecided proposal, on a
// kept one, or Drop all after keeping some.
TEST_F(SuggestLinesTest, DroppedProposalsLeaveNoTrace)
{
    open(touchingDiscs(3));
    const Picture blank = doc().LinesBitmap();
    suggest();
    ASSERT_EQ(suggestions().size(), 2u);
    const std::vector<Point> second = suggestions().pixels(1);

    click(0, Qt::RightButton);
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blank));
    ASSERT_EQ(suggestions().size(), 1u);
    EXPECT_EQ(suggestions().pixels(0), second);
    EXPECT_EQ(view()->lineMarks().size(), 1u);
    EXPECT_FALSE(action("Undo1")->isEnabled()) << "dropping made no step";

    click(0);
    click(0, Qt::RightButton);
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blank));
    EXPECT_TRUE(suggestions().empty());
    EXPECT_EQ(liveText(), "1 cell");

    suggest();
    click(0);
    action("DropAll1")->trigger();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blank));
    EXPECT_TRUE(suggestions().empty());
    EXPECT_TRUE(view()->lineMarks().empty());
    EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("SuggestionsDock"))->isVisible());
    EXPECT_EQ(liveText(), "1 cell");
}

// Keep all is one step; Search then counts the discs, and Save lines writes
// the cuts, the same lines the command-line counter's split writes.
TEST_F(SuggestLinesTest, KeepAllThenSearchCountsTheDiscsAndSaveLinesWritesTheCuts)
{
    const std::string picture = folder.write("discs.bmp", touchingDiscs(3));
    openPath(picture);
    suggest();
    ASSERT_EQ(suggestions().size(), 2u);
    const std::size_t steps = doc().linesSteps().size();
    action("KeepAll1")->trigger();
    EXPECT_EQ(doc().linesSteps().size(), steps + 1);
    EXPECT_EQ(marksKept(), (std::vector<bool>{true, true}));
    EXPECT_EQ(liveText(), "3 cells");

    dialogs.saveLinesAnswers << QString::fromStdString(folder.path("kept.bmp"));
    action("SaveLines1")->trigger();
    const Picture saved = readBmpFile(folder.path("kept.bmp"));
    EXPECT_TRUE(samePixels(saved, doc().LinesBitmap()));
    for (std::size_t i = 0; i < suggestions().size(); ++i)
        for (const Point p : suggestions().pixels(i))
            EXPECT_EQ(saved.pixel(p.X, p.Y), Black);

    QProcess program;
    program.start(QStringLiteral(ISLETRIX_COUNT_PATH),
                  {QStringLiteral("--split"), QStringLiteral("--save-lines"),
                   QString::fromStdString(folder.path("split.bmp")), QString::fromStdString(picture)});
    ASSERT_TRUE(program.waitForFinished(30000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(samePixels(readBmpFile(folder.path("split.bmp")), saved));

    count();
    EXPECT_EQ(form->search().CellCount(), 3);
    EXPECT_TRUE(suggestions().empty()) << "a count ends the proposals";
    EXPECT_TRUE(view()->lineMarks().empty());
}

// Neither kept nor undecided proposals ever reach a saved picture.
TEST_F(SuggestLinesTest, SavedPictureNeverHoldsTheOverlay)
{
    open(touchingDiscs(3));
    suggest();
    click(0);
    ASSERT_EQ(marksKept(), (std::vector<bool>{true, false}));
    dialogs.saveAnswers << QString::fromStdString(folder.path("saved.png"));
    action("Save1")->trigger();
    const Picture saved = readCountInput(folder.path("saved.png"), 0, std::nullopt);
    EXPECT_TRUE(samePixels(saved, doc().display()));
    for (std::size_t i = 0; i < suggestions().size(); ++i)
        for (const Point p : suggestions().pixels(i))
            EXPECT_EQ(saved.pixel(p.X, p.Y), i == 0 ? Black : White) << i;
}

// The proposals stand only for the lines and picture they were made for:
// their own steps keep them, anything else ends them.
TEST_F(SuggestLinesTest, ProposalsEndWhenWhatIsCountedChanges)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        bool stays;
    };
    const Case cases[] = {
        {"keep, undo, redo", [this] { click(0); action("Undo1")->trigger(); action("Redo1")->trigger(); }, true},
        {"a stroke", [this] { drag({{60, 2}, {60, 8}}); }, false},
        {"a stroke starting on a proposal", [this] {
             const Point p = suggestions().pixels(0).front();
             drag({{p.X, p.Y}, {p.X + 10, p.Y}, {p.X + 20, p.Y}}); }, false},
        {"undo of the stroke before", [this] { action("Undo1")->trigger(); }, false},
        {"clear lines", [this] { action("ClearLines1")->trigger(); }, false},
        {"a threshold", [this] { action("Threshold1")->setChecked(true); }, false},
        {"Search", [this] { count(); }, false},
        {"Open", [this] { open(touchingDiscs(3), "again.bmp"); }, false},
        {"Done", [this] { action("FinishSuggestions1")->trigger(); }, false},
    };
    for (const Case& c : cases) {
        open(touchingDiscs(4));
        drag({{2, 2}, {6, 2}}); // in the black ground: changes nothing counted
        suggest();
        ASSERT_EQ(suggestions().size(), 3u) << c.what;
        c.change();
        QCoreApplication::processEvents();
        EXPECT_EQ(!suggestions().empty(), c.stays) << c.what;
        EXPECT_EQ(!view()->lineMarks().empty(), c.stays) << c.what;
        action("Threshold1")->setChecked(false);
    }
}

// Another smallest cell proposes again: one wider than the discs proposes
// nothing, and the picture's own value comes back at the next Open.
TEST_F(SuggestLinesTest, SmallestCellProposesAgain)
{
    open(touchingDiscs(3));
    suggest();
    ASSERT_EQ(suggestions().size(), 2u);
    auto* spin = form->findChild<QDoubleSpinBox*>(QStringLiteral("SmallestCellSpin"));
    const double usual = spin->value();
    spin->setValue(200);
    EXPECT_TRUE(suggestions().empty());
    EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("SuggestionsState"))->text().contains("No lines"));
    spin->setValue(usual);
    EXPECT_EQ(suggestions().size(), 2u);
    spin->setValue(200);
    open(touchingDiscs(3), "again.bmp");
    suggest();
    EXPECT_EQ(suggestions().size(), 2u);
    EXPECT_NEAR(spin->value(), usual, 0.05);
}

// A click is caught within about five screen pixels of the proposal, and
// on the pixel beside it at any zoom; farther off it draws.
TEST_F(SuggestLinesTest, ClickReachFollowsTheZoom)
{
    struct Case {
        double zoom;
        int offPixels; // beside the proposal's middle pixel, across its cut
        bool keeps;
    };
    const Case cases[] = {{1, 2, true},  {1, 5, true},    {1, 7, false},    {4, 1, true},  {4, 3, false},
                          {16, 1, true}, {16, 2, false}, {0.5, 8, true}, {0.5, 14, false}};
    for (const Case& c : cases) {
        open(touchingDiscs(2));
        view()->setZoom(c.zoom);
        suggest();
        ASSERT_EQ(suggestions().size(), 1u);
        const std::vector<Point>& cut = suggestions().pixels(0);
        const Point mid = cut[cut.size() / 2];
        const QRect at = view()->widgetRect(QRect(mid.X + c.offPixels, mid.Y, 1, 1));
        QTest::mouseClick(view(), Qt::LeftButton, {}, at.center());
        EXPECT_EQ(!suggestions().empty() && suggestions().kept(0, doc()), c.keeps) << c.zoom << " " << c.offPixels;
    }
}

// A picture over the area limit is proposed for away from the window.
TEST_F(SuggestLinesTest, BigPictureIsProposedForOffTheInterfaceThread)
{
    open(touchingDiscs(40, 600)); // 863 x 600
    ASSERT_TRUE(exceedsAreaLimit(doc().display().width(), doc().display().height()));
    action("SuggestLines1")->trigger();
    EXPECT_TRUE(form->suggestionsPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->suggestionsPending(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(suggestions().size(), 39u);
    action("KeepAll1")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->liveCountPending(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(liveText(), "40 cells");
}
