// The window on the screen: opening a picture, showing panels and counting
// keep the whole window, status bar included, inside the screen's
// available area; the picture's room shrinks and scrolls instead.
#include "five_cells.h"
#include "window_fixture.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

using namespace isletrix;

namespace {

class ScreenFitTest : public WindowTest {
protected:
    QRect available() const { return form->screen()->availableGeometry(); }
    QDockWidget* dock(const char* name) const { return form->findChild<QDockWidget*>(QString::fromLatin1(name)); }
    // Dock moves and resizes may still be on their way.
    void settle() { QTest::qWait(50); }
    void expectInside(const char* when)
    {
        settle();
        EXPECT_TRUE(available().contains(form->frameGeometry()))
            << when << ": window " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
            << form->frameGeometry().width() << "x" << form->frameGeometry().height();
        const QStatusBar* bar = form->statusBar();
        ASSERT_TRUE(bar->isVisible()) << when;
        EXPECT_TRUE(form->rect().contains(QRect(bar->mapTo(form.get(), QPoint(0, 0)), bar->size()))) << when;
    }
};

TEST_F(ScreenFitTest, PanelsAndTheCountKeepTheWholeWindowOnTheScreen)
{
    // A picture nearly as big as the screen, its window pushed to the
    // bottom right corner first.
    const QRect screen = available();
    form->move(screen.right() - 200, screen.bottom() - 150);
    form->findChild<QAction*>(QStringLiteral("AnySize1"))->setChecked(true);
    open(fiveCells(screen.width() - 60, screen.height() - 80));
    expectInside("opened");
    const auto* area = form->findChild<QScrollArea*>(QStringLiteral("Image1scroll"));

    form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewPending() && !form->liveCountPending(); }, 30000));
    ASSERT_TRUE(dock("ThresholdDock")->isVisible());
    expectInside("threshold panel shown");

    count();
    ASSERT_TRUE(dock("CellsDock")->isVisible());
    expectInside("counted");
    // The picture gave up room for the panels: it scrolls.
    EXPECT_TRUE(area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0);

    form->findChild<QAction*>(QStringLiteral("SuggestLines1"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->suggestionsPending(); }, 30000));
    expectInside("suggested lines shown");

    // Closed and opened again from the View menu.
    QAction* cellsPanel = form->findChild<QAction*>(QStringLiteral("CellsPanel1"));
    cellsPanel->trigger();
    form->move(screen.right() - 300, screen.bottom() - 200);
    cellsPanel->trigger();
    ASSERT_TRUE(dock("CellsDock")->isVisible());
    expectInside("cells panel shown again");
}

TEST_F(ScreenFitTest, APictureMovesTheWindowUpAndLeftBeforeItScrolls)
{
    const QRect screen = available();
    form->move(screen.right() - 250, screen.bottom() - 200);
    // Fits the screen whole, not the room left below and right of the window.
    open(fiveCells(screen.width() / 2, screen.height() / 2));
    expectInside("opened");
    const auto* area = form->findChild<QScrollArea*>(QStringLiteral("Image1scroll"));
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

} // namespace

namespace {

TEST_F(ScreenFitTest, ASmallPictureStillShowsTheWholeToolBarAndResult)
{
    open(fiveCells()); // 40 x 30
    QCoreApplication::processEvents();
    // Room for the result the count will show, beside the live count and zoom.
    const auto* result = child<QLabel>("StatusBar1Panel");
    EXPECT_GE(result->contentsRect().width(), result->fontMetrics().horizontalAdvance("Quantity of cells is 5"));
    const auto* more = form->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(!more || !more->isVisible()) << "tool buttons hidden behind the tool bar's extension";
}

} // namespace
