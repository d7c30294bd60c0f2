// The count the window shows is never taken for the picture's present one:
// a change that would change it marks it as past until the next Search,
// and a filter kept across pictures says it is in force.
#include "five_cells.h"
#include "window_fixture.h"

#include "shell/cells_panel.h"

#include <QAbstractAxis>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <functional>

using namespace isletrix;

namespace {

// Shared readings of the two places that mark a count as past, the status bar and the Cells panel.
// The tests ask both, so a mark set in one place only fails.
class CountShownTest : public WindowTest {
protected:
    QLabel* statusPanel() const { return child<QLabel>("StatusBar1Panel"); }
    // Past needs both signs together: the panel greyed and its note in sight. A false answer
    // therefore does not prove that both are off, which is why one test also checks the note by
    // itself.
    bool statusPast() const { return !statusPanel()->isEnabled() && child<QLabel>("PastCountNote")->isVisible(); }
    bool cellsPanelPast() const
    {
        auto* note = child<QLabel>("PastCountLabel");
        // The panel's own state, the visibility of the note and its exact wording must agree, so
        // rewording the label makes this answer false.
        return form->cellsPanel().countPast() && note->isVisible()
               && note->text() == "Counted before the last change: Search again";
    }
    void waitForJobs()
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The test then goes
        // on and reads whatever the labels show at that moment.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form->previewPending() && !form->liveCountPending() && !form->suggestionsPending(); },
            30000));
    }
    // The live count is worked out in the background, so the label is read only once no job is
    // pending.
    QString live() { waitForJobs(); return child<QLabel>("LiveCountPanel")->text(); }
};

TEST_F(CountShownTest, AChangeThatWouldChangeTheCountMarksItPastUntilTheNextSearch)
{
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The cases share one window and run in this order, each starting from what the one before
    // left. The erase follows the line just drawn, and the threshold can only be turned off after
    // the case that turns it on.
    const Case cases[] = {
        {"a line drawn across a cell", [this] { drag({{24, 3}, {24, 12}}); }},
        {"a line erased",
         [this] {
             // The erase mode is on for this one stroke, over the same points as the line drawn
             // before, and is off again so that it does not reach the later cases.
             child<QAction>("Erase1")->setChecked(true);
             drag({{24, 3}, {24, 12}});
             child<QAction>("Erase1")->setChecked(false);
         }},
        {"an undo", [this] { child<QAction>("Undo1")->trigger(); }},
        {"the threshold turned on", [this] { child<QAction>("Threshold1")->setChecked(true); }},
        {"the threshold turned off", [this] { child<QAction>("Threshold1")->setChecked(false); }},
    };
    open(fiveCells());
    // A line before the first count, so there is one to undo.
    drag({{13, 10}, {13, 20}});
    for (const Case& c : cases) {
        // Each pass counts afresh, which also has to clear the mark left by the case before.
        // Without this the checks for "not past" below would fail from the second case on.
        count();
        waitForJobs();
        const QString result = statusText();
        // Stops the test when there is no real result, since comparing two empty texts further
        // down would otherwise pass.
        ASSERT_TRUE(result.startsWith("Quantity of cells is ")) << c.what;
        EXPECT_FALSE(statusPast()) << c.what;
        EXPECT_FALSE(cellsPanelPast()) << c.what;

        c.change();
        waitForJobs();
        EXPECT_EQ(statusText(), result) << c.what << ": the result text itself stays";
        EXPECT_TRUE(statusPast()) << c.what;
        EXPECT_TRUE(cellsPanelPast()) << c.what;
    }
    // The loop checks the clearing of a mark only at the start of the next pass, so the last case
    // needs a count of its own.
    count();
    EXPECT_FALSE(statusPast());
    EXPECT_FALSE(cellsPanelPast());
}

TEST_F(CountShownTest, FilteringTheCountShownOrOpeningAnotherPictureLeavesNothingPast)
{
    open(fiveCells());
    count();
    // The limit itself is kept: of the areas 1, 4, 6, 9 and 16 only the single pixel falls below
    // 4, which leaves 4 cells.
    child<QSpinBox>("MinAreaSpin")->setValue(4);
    child<QCheckBox>("MinAreaCheck")->setChecked(true);
    // The filter applies to the count shown: it stays that picture's count.
    EXPECT_EQ(statusText(), "Quantity of cells is 4");
    EXPECT_FALSE(statusPast());
    EXPECT_FALSE(cellsPanelPast());

    // The count has to be past before the next picture is opened, or the checks after it would
    // hold without anything having been cleared.
    drag({{24, 3}, {24, 12}});
    ASSERT_TRUE(statusPast());
    open(fiveCells(), "other.bmp");
    EXPECT_EQ(statusText(), "");
    EXPECT_FALSE(statusPast());
    EXPECT_FALSE(cellsPanelPast());
    EXPECT_FALSE(child<QLabel>("PastCountNote")->isVisible());
}

TEST_F(CountShownTest, AFilterKeptForTheNextPictureIsShownInForce)
{
    open(fiveCells());
    EXPECT_EQ(live(), "5 cells");
    count();
    child<QSpinBox>("MinAreaSpin")->setValue(2);
    child<QCheckBox>("MinAreaCheck")->setChecked(true);
    // The 2 x 3 cell has area 6 and passes the minimum of 2, so only this box can leave it out.
    // Together the two filters take 5 cells down to 3.
    child<QCheckBox>("ExcludeEdges")->setChecked(true);

    // Squares of 4, 9 and 16 pixels are kept; the single pixel is too
    // small and the 2 x 3 cell touches the frame.
    open(fiveCells(60, 40), "next.bmp");
    EXPECT_EQ(live(), "3 cells (filtered)");
    QCoreApplication::processEvents(); // the panel's layout
    QWidget& filter = form->cellsPanel().filterBox();
    EXPECT_TRUE(filter.isVisible());
    // A widget scrolled out of sight still answers true to isVisible. The visible region is
    // clipped by the parents, so comparing it with the whole rectangle shows that no part of the
    // box is cut off.
    const QRect seen = filter.visibleRegion().boundingRect();
    EXPECT_EQ(seen, filter.rect()) << "the filter fields are in sight: " << seen.width() << "x" << seen.height()
                                   << " of " << filter.width() << "x" << filter.height();
    EXPECT_TRUE(child<QCheckBox>("MinAreaCheck")->isChecked());

    child<QCheckBox>("MinAreaCheck")->setChecked(false);
    child<QCheckBox>("ExcludeEdges")->setChecked(false);
    EXPECT_EQ(live(), "5 cells");
}

} // namespace

namespace {

TEST_F(CountShownTest, ASearchThatCountsNothingLeavesThePastCountMarked)
{
    // Over the area limit: counted while any size is allowed, then refused.
    open(fiveCells(1000, 600));
    child<QAction>("AnySize1")->setChecked(true);
    count();
    waitForJobs();
    child<QAction>("AnySize1")->setChecked(false);
    drag({{24, 3}, {24, 12}});
    waitForJobs();
    ASSERT_TRUE(statusPast());
    // Earlier counts leave their messages in this list too. It is emptied so that the comparison
    // below sees only what the refused count says.
    dialogs.informations.clear();
    count();
    ASSERT_EQ(dialogs.informations, QStringList{"Extention of picture is to big"});
    EXPECT_TRUE(statusPast());
    EXPECT_TRUE(cellsPanelPast());
}

// What the status bar and the Cells panel say besides the count follows
// the picture and count shown.
TEST_F(CountShownTest, TheLeftOutPanelLegendCaptionAndAxesFollowTheCountShown)
{
    auto* leftOut = child<QLabel>("LeftOutPanel");
    auto* legend = child<QLabel>("LeftOutLegend");
    // True when no axis hides its labels, which includes a chart without axes. The first check
    // below therefore also needs an axis to be there with its labels off.
    const auto areaAxesLabelled = [&] {
        const QChart* chart = child<QChartView>("AreaHistogramView")->chart();
        bool labelled = true;
        for (const QAbstractAxis* axis : chart->axes())
            labelled = labelled && axis->labelsVisible();
        return labelled;
    };
    open(fiveCells());
    EXPECT_FALSE(areaAxesLabelled()) << "nothing counted: nothing to read off";
    count();
    EXPECT_TRUE(areaAxesLabelled());
    EXPECT_FALSE(legend->isVisibleTo(form.get())) << "nothing grey";
    // A minimum of 2 leaves out just the single pixel, hence "1 left out" and a legend for the
    // grey.
    child<QSpinBox>("MinAreaSpin")->setValue(2);
    child<QCheckBox>("MinAreaCheck")->setChecked(true);
    EXPECT_EQ(leftOut->text(), "1 left out");
    EXPECT_TRUE(leftOut->isEnabled());
    EXPECT_TRUE(legend->isVisibleTo(form.get()));
    EXPECT_EQ(legend->text(), "grey: left out (specks, giants, filters)");

    drag({{24, 3}, {24, 12}});
    waitForJobs();
    EXPECT_FALSE(leftOut->isEnabled()) << "greyed with the count it belongs to";
    count();
    EXPECT_TRUE(leftOut->isEnabled());

    // The title must hold a readout first, otherwise finding it gone after the next picture is
    // opened would prove nothing.
    hover({10, 10});
    ASSERT_TRUE(form->windowTitle().contains("Position:"));
    child<QCheckBox>("MinAreaCheck")->setChecked(false);
    open(fiveCells(60, 40), "next.bmp");
    EXPECT_EQ(form->windowTitle(), "Isletrix") << "the readout of the picture before is gone";
    EXPECT_FALSE(leftOut->isVisibleTo(form.get()));
    EXPECT_FALSE(legend->isVisibleTo(form.get()));
    EXPECT_FALSE(areaAxesLabelled());
}

} // namespace
