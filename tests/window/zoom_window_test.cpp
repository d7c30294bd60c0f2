// The View menu and Ctrl+wheel: drawing, readout and painting in picture
// pixels at every zoom and scroll position.
#include "window_fixture.h"

#include "analysis/color.h"
#include "analysis/count/cell_count.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace isletrix;

namespace {

// A picture where neighbouring pixels differ, so a shifted square shows.
Picture pattern(int w, int h)
{
    Picture picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, rgb(std::uint8_t(x * 37), std::uint8_t(y * 91), std::uint8_t((x ^ y) * 13)));
    return picture;
}

class ZoomTest : public WindowTest {
protected:
    QAction* action(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QScrollArea* area() const { return form->findChild<QScrollArea*>(QStringLiteral("Image1scroll")); }

    // Runs a command and lets the scroll area show or hide its bars, as
    // the event loop does between two commands.
    void command(const char* name)
    {
        action(name)->trigger();
        QCoreApplication::processEvents();
    }

    // From actual size, `steps` Zoom in (or Zoom out when negative) commands.
    void zoomBy(int steps)
    {
        command("ActualSize1");
        for (int i = 0; i < std::abs(steps); ++i)
            command(steps > 0 ? "ZoomIn1" : "ZoomOut1");
    }

    void resizeWindow(QSize size)
    {
        form->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == size; }));
    }

    void scrollTo(QPoint to)
    {
        area()->horizontalScrollBar()->setValue(to.x());
        area()->verticalScrollBar()->setValue(to.y());
    }

    // The picture pixel the readout reports for a pointer at a point of the
    // scroll area's viewport.
    QPoint readoutAt(QPoint inViewport)
    {
        // A hover moves the real pointer, which reports nothing when it
        // is there already: come from beside.
        hover(view()->mapFrom(area()->viewport(), inViewport + QPoint(1, 1)));
        hover(view()->mapFrom(area()->viewport(), inViewport));
        static const QRegularExpression position(QStringLiteral("Position: (-?\\d+);(-?\\d+) "));
        const auto match = position.match(form->windowTitle());
        EXPECT_TRUE(match.hasMatch()) << form->windowTitle().toStdString();
        return {match.captured(1).toInt(), match.captured(2).toInt()};
    }

    // A wheel turn over the picture, or (`to` the viewport) where Qt passes
    // on a turn the picture ignores.
    void wheel(QPoint inViewport, int delta, Qt::KeyboardModifiers modifiers, QWidget* to = nullptr)
    {
        if (!to)
            to = view();
        const QPoint at = to->mapFrom(area()->viewport(), inViewport);
        QWheelEvent event(at, to->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(to, &event);
    }

    // What the screen shows of the view's visible part, after pending
    // paints: each pixel is the display pixel the readout reports there.
    void expectShownAsSquares(const Picture& display)
    {
        QCoreApplication::processEvents();
        const QRect visible = view()->visibleRegion().boundingRect();
        ASSERT_FALSE(visible.isEmpty());
        const QPoint origin = view()->mapTo(form.get(), visible.topLeft());
        const QImage shown = form->screen()
                                 ->grabWindow(form->winId(), origin.x(), origin.y(), visible.width(),
                                              visible.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), visible.size());
        const double zoom = view()->zoom();
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const Color c = display.pixel(int(std::floor((visible.x() + x) / zoom)),
                                              int(std::floor((visible.y() + y) / zoom)));
                wrong += shown.pixel(x, y) != qRgb(redOf(c), greenOf(c), blueOf(c));
            }
        EXPECT_EQ(wrong, 0) << "of " << shown.width() * shown.height() << " at zoom " << zoom;
    }
};

// Picture points of a stroke; multiples of 4 so that every zoom down to 1/4
// has a view position for each.
const std::vector<QPoint> Stroke = {{8, 12}, {32, 12}, {32, 24}, {12, 36}, {60, 52}};

struct ZoomedDrawing {
    int steps;      // Zoom in commands from 1:1 (negative: Zoom out)
    double zoom;    // the zoom they reach
    QPoint scroll;  // scroll bar values while drawing
    double inPixel; // where in each zoomed pixel the pointer is (0..1)
};

TEST_F(ZoomTest, ZoomedDrawingDrawsTheSameLinesAsAtActualSizeAndShowsThem)
{
    const Picture picture = pattern(81, 65);
    open(picture);
    drag(Stroke);
    const Picture linesAtActualSize = doc().LinesBitmap();
    const Picture displayAtActualSize = doc().display();
    ASSERT_FALSE(samePixels(linesAtActualSize, blankLines(81, 65)));

    const ZoomedDrawing cases[] = {
        {1, 2, {1, 3}, 0.5},     {2, 3, {5, 7}, 0.67},    {4, 6, {37, 101}, 0.9},
        {5, 8, {250, 97}, 0.0},  {7, 16, {333, 251}, 0.6}, {-1, 0.5, {0, 0}, 0.0},
        {-2, 0.25, {0, 0}, 0.0},
    };
    for (const ZoomedDrawing& c : cases) {
        SCOPED_TRACE(c.zoom);
        open(picture);
        resizeWindow({230, 190});
        zoomBy(c.steps);
        ASSERT_EQ(view()->zoom(), c.zoom);
        EXPECT_EQ(view()->size(), QSize(int(std::ceil(81 * c.zoom)), int(std::ceil(65 * c.zoom))));
        scrollTo(c.scroll);

        std::vector<QPoint> atView;
        const int within = int(c.inPixel * std::max(0.0, c.zoom - 1));
        for (const QPoint& p : Stroke)
            atView.emplace_back(int(p.x() * c.zoom) + within, int(p.y() * c.zoom) + within);
        drag(atView);
        EXPECT_TRUE(samePixels(doc().LinesBitmap(), linesAtActualSize));
        EXPECT_TRUE(samePixels(doc().display(), displayAtActualSize));
        EXPECT_EQ(pixelsDifferingFromView(displayAtActualSize, *view()), 0);
        expectShownAsSquares(displayAtActualSize);
    }
}

struct ZoomedReadout {
    int steps;
    QPoint at; // view position
    const char* caption;
};

TEST_F(ZoomTest, ReadoutReportsPicturePixelsAtEveryZoom)
{
    Picture picture(50, 40);
    picture.setPixel(7, 4, rgb(255, 0, 0));
    picture.setPixel(20, 21, rgb(0x12, 0x34, 0x56));
    open(picture);
    const ZoomedReadout cases[] = {
        {2, {7 * 3, 4 * 3}, "Isletrix Position: 7;4  Color: 0xFF"},
        {2, {7 * 3 + 2, 4 * 3 + 2}, "Isletrix Position: 7;4  Color: 0xFF"},
        {2, {7 * 3 + 3, 4 * 3 + 2}, "Isletrix Position: 8;4  Color: 0xFFFFFF"},
        {7, {20 * 16 + 15, 21 * 16}, "Isletrix Position: 20;21  Color: 0x563412"},
        {-1, {10, 2}, "Isletrix Position: 20;4  Color: 0xFFFFFF"},
        {-3, {0, 4}, "Isletrix Position: 0;32  Color: 0x0"},
    };
    for (const ZoomedReadout& c : cases) {
        zoomBy(c.steps);
        // The pointer reaches only what is in sight.
        area()->ensureVisible(c.at.x(), c.at.y());
        hover(c.at);
        EXPECT_EQ(form->windowTitle(), c.caption) << c.steps;
    }
    // Beyond the picture during a drag: negative, or at least the size.
    zoomBy(2);
    drag({{10, 10}, {-1, -4}});
    EXPECT_EQ(form->windowTitle(), "Isletrix Position: -1;-2  Color: 0xFFFFFFFF");
    drag({{10, 10}, {150, 119}});
    EXPECT_EQ(form->windowTitle(), "Isletrix Position: 50;39  Color: 0xFFFFFFFF");
}

struct WheelTurn {
    QPoint at; // in the viewport
    int notches;
    double zoom; // reached
};

TEST_F(ZoomTest, CtrlWheelZoomsKeepingThePixelUnderThePointer)
{
    open(pattern(800, 600));
    resizeWindow({330, 300});
    const WheelTurn turns[] = {
        {{70, 50}, 1, 2},    {{101, 77}, 1, 3}, {{33, 90}, 2, 6},   {{150, 20}, -1, 4},
        {{120, 100}, 3, 12}, {{57, 61}, 1, 16}, {{57, 61}, 1, 16},  {{200, 80}, -4, 4},
        {{10, 10}, -2, 2},   {{10, 10}, -2, 0.5}, {{61, 43}, 1, 1}, {{20, 30}, -1, 0.5},
        {{21, 31}, 2, 2},
    };
    for (const WheelTurn& t : turns) {
        SCOPED_TRACE(t.zoom);
        const QPoint before = readoutAt(t.at);
        wheel(t.at, t.notches * 120, Qt::ControlModifier);
        ASSERT_EQ(view()->zoom(), t.zoom);
        QCoreApplication::processEvents();
        const QPoint after = readoutAt(t.at);
        if (t.zoom >= 1) {
            EXPECT_EQ(after, before);
        } else {
            // A view pixel covers several picture pixels: the nearest one.
            EXPECT_LE(std::abs(after.x() - before.x()), int(1 / t.zoom));
            EXPECT_LE(std::abs(after.y() - before.y()), int(1 / t.zoom));
        }
    }
    expectShownAsSquares(doc().display());

    // Turns of less than a notch add up.
    wheel({80, 60}, 60, Qt::ControlModifier);
    EXPECT_EQ(view()->zoom(), 2);
    wheel({80, 60}, 60, Qt::ControlModifier);
    EXPECT_EQ(view()->zoom(), 3);

    // Without Ctrl the wheel scrolls and the zoom stays.
    const int scrolled = area()->verticalScrollBar()->value();
    wheel({80, 60}, -120, Qt::NoModifier, area()->viewport());
    EXPECT_EQ(view()->zoom(), 3);
    EXPECT_GT(area()->verticalScrollBar()->value(), scrolled);
}

TEST_F(ZoomTest, MenuZoomKeepsThePixelInTheMiddle)
{
    open(pattern(300, 240));
    resizeWindow({330, 300});
    zoomBy(3); // 4, with both scroll bars
    const QPoint middle = area()->viewport()->rect().center();
    const QPoint before = readoutAt(middle);
    for (const char* name : {"ZoomIn1", "ZoomIn1", "ZoomOut1", "ZoomIn1", "ZoomOut1", "ZoomOut1"}) {
        command(name);
        EXPECT_EQ(readoutAt(middle), before) << name << " to " << view()->zoom();
    }
}

struct Fit {
    QSize picture;
    QSize window;
};

TEST_F(ZoomTest, FitToWindowShowsTheWholePictureAsLargeAsTheAreaAllows)
{
    const Fit cases[] = {{{50, 30}, {500, 400}}, {{10, 8}, {500, 400}}, {{600, 410}, {400, 300}},
                         {{300, 200}, {330, 250}}, {{2000, 60}, {300, 250}}, {{700, 500}, {640, 560}}};
    for (const Fit& c : cases) {
        SCOPED_TRACE(c.picture.width());
        open(pattern(c.picture.width(), c.picture.height()));
        resizeWindow(c.window);
        action("FitToWindow1")->trigger();
        const double fitted = view()->zoom();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !area()->horizontalScrollBar()->isVisible(); }));
        EXPECT_FALSE(area()->verticalScrollBar()->isVisible());
        EXPECT_EQ(view()->visibleRegion().boundingRect(), view()->rect());
        expectShownAsSquares(doc().display());

        // The picture reaches across the area one way, to the pixel,
        // unless it would be more than the largest step.
        const int frame = 2 * area()->frameWidth();
        const QSize room = area()->size() - QSize(frame, frame);
        if (fitted < 16) {
            EXPECT_TRUE(view()->width() == room.width() || view()->width() == room.width() - 1
                        || view()->height() == room.height() || view()->height() == room.height() - 1)
                << view()->width() << " x " << view()->height() << " in " << room.width() << " x " << room.height();
        }

        // Zoom in goes on from the fit to the next step: too large.
        if (fitted == 16)
            continue;
        action("ZoomIn1")->trigger();
        EXPECT_GT(view()->zoom(), fitted);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return area()->horizontalScrollBar()->isVisible() || area()->verticalScrollBar()->isVisible();
        })) << "fitted at " << fitted;
    }
}

TEST_F(ZoomTest, ZoomStepsGoOnFromAFittedFactorToTheNeighbouringSteps)
{
    open(pattern(700, 500));
    resizeWindow({640, 560});
    action("FitToWindow1")->trigger();
    const double fitted = view()->zoom();
    ASSERT_GT(fitted, 0.5);
    ASSERT_LT(fitted, 1);
    command("ZoomOut1");
    EXPECT_EQ(view()->zoom(), 0.5);
    action("FitToWindow1")->trigger();
    command("ZoomIn1");
    EXPECT_EQ(view()->zoom(), 1);
}

TEST_F(ZoomTest, EachOpenShowsActualSizeAndZoomWaitsForAPicture)
{
    for (const char* name : {"ZoomIn1", "ZoomOut1", "ActualSize1", "FitToWindow1"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    open(pattern(40, 30));
    zoomBy(3);
    EXPECT_EQ(view()->size(), QSize(160, 120));
    EXPECT_TRUE(action("ZoomIn1")->isEnabled());

    open(pattern(70, 50), "second.bmp");
    EXPECT_EQ(view()->zoom(), 1);
    EXPECT_EQ(view()->size(), QSize(70, 50));
    drag({{5, 5}, {20, 5}});
    EXPECT_EQ(doc().LinesBitmap().pixel(19, 5), Black);

    zoomBy(7);
    EXPECT_FALSE(action("ZoomIn1")->isEnabled()) << "16 is the largest step";
    zoomBy(-3);
    EXPECT_FALSE(action("ZoomOut1")->isEnabled()) << "1/8 is the smallest step";
}

} // namespace

namespace {

TEST_F(ZoomTest, TheZoomInForceShowsInTheStatusBarAndTheViewMenu)
{
    const auto panel = [&] { return child<QLabel>("ZoomPanel")->text(); };
    EXPECT_EQ(panel(), "") << "no picture, no zoom";
    open(pattern(30, 20));
    EXPECT_EQ(panel(), "100 %");
    EXPECT_EQ(action("ZoomLevel1")->text(), "Zoom: 100 %");
    EXPECT_FALSE(action("ZoomLevel1")->isEnabled()) << "read only";
    struct Case {
        int steps;
        const char* shown;
    };
    for (const Case& c : {Case{1, "200 %"}, Case{-3, "12.5 %"}, Case{-1, "50 %"}, Case{7, "1600 %"}}) {
        zoomBy(c.steps);
        EXPECT_EQ(panel(), c.shown) << c.steps;
        EXPECT_EQ(action("ZoomLevel1")->text(), QStringLiteral("Zoom: %1").arg(c.shown)) << c.steps;
    }
    // Ctrl+wheel too.
    zoomBy(0);
    QWheelEvent wheel(QPointF(5, 5), view()->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view(), &wheel);
    EXPECT_EQ(panel(), "200 %");
    // A new picture opens at actual size.
    open(pattern(10, 10), "other.bmp");
    EXPECT_EQ(panel(), "100 %");
}

} // namespace
