// The main window driven headless: commands, mouse, readout, About.
#include "stack_tiff.h"
#include "window_fixture.h"

#include "analysis/files/bmp.h"
#include "analysis/count/cell_count.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace isletrix;

namespace {

// The name must be the objectName of an action below the form; findChild gives null for a name it
// does not find, and the tests use the result at once.
QAction* action(const TForm1& form, const char* name)
{
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

// The blank lines picture with a black path through the given pixels.
Picture linesWith(int w, int h, const std::vector<QPoint>& black)
{
    // blankLines already holds the black frame, so the result can be compared with the whole lines
    // picture and not just with the path.
    Picture lines = blankLines(w, h);
    for (const QPoint& p : black)
        lines.setPixel(p.x(), p.y(), Black);
    return lines;
}

// The pixels from the first point up to, but not including, the last, as a drawn line leaves its
// end pixel out. Only for level, upright or 45 degree lines: on another slope the walk would step
// past the end and not stop.
std::vector<QPoint> segment(QPoint from, QPoint toExcluded)
{
    std::vector<QPoint> points;
    // Each comparison is 0 or 1, so their difference is the sign of the way to go: (10, 10) to
    // (20, 10) gives the step (1, 0) and ten points, x from 10 to 19.
    const QPoint step((toExcluded.x() > from.x()) - (toExcluded.x() < from.x()),
                      (toExcluded.y() > from.y()) - (toExcluded.y() < from.y()));
    for (QPoint p = from; p != toExcluded; p += step)
        points.push_back(p);
    return points;
}

} // namespace

TEST_F(WindowTest, SearchIsDisabledOnToolBarAndMenuUntilAPictureOpens)
{
    auto* toolBar = form->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    // The tool bar and the menu have separate actions for Search, so both must be seen to change
    // together.
    QWidget* searchButton = toolBar->widgetForAction(action(*form, "ToolButton1"));
    EXPECT_FALSE(searchButton->isEnabled());
    EXPECT_FALSE(action(*form, "Search1")->isEnabled());
    EXPECT_TRUE(action(*form, "Open1")->isEnabled());

    openPath(folder.path("missing.bmp"));
    EXPECT_FALSE(searchButton->isEnabled()) << "a failed Open enables nothing";
    EXPECT_FALSE(action(*form, "Search1")->isEnabled());

    open(Picture(20, 10));
    EXPECT_TRUE(searchButton->isEnabled());
    EXPECT_TRUE(action(*form, "Search1")->isEnabled());
}

TEST_F(WindowTest, ToolButtonsAndMenuItemsRunTheSameCommands)
{
    const std::string path = folder.write("p.bmp", Picture(20, 10));
    dialogs.openAnswers << QString::fromStdString(path);
    action(*form, "ToolButton2")->trigger();
    EXPECT_EQ(doc().PictureFileName(), path);

    action(*form, "ToolButton1")->trigger();
    EXPECT_EQ(dialogs.informations, QStringList{"Quantity of cells is 1"});

    // Two answers wait in the queue, one for each save: the tool button takes \"a\" and the menu
    // item \"b\". Neither has an extension, and the files appear with .bmp added.
    dialogs.saveAnswers << QString::fromStdString(folder.path("a")) << QString::fromStdString(folder.path("b"));
    action(*form, "ToolButton3")->trigger();
    action(*form, "Save1")->trigger();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder.path("a.bmp"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder.path("b.bmp"))));

    action(*form, "ToolButton4")->trigger();
    EXPECT_FALSE(form->isVisible()) << "Close closes at once";
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(WindowTest, OpenFramesThePictureAndFitsTheWindow)
{
    // Larger than the window at start, so the window must grow.
    const Picture picture(540, 350, rgb(0x20, 0x80, 0xC0));
    open(picture);

    // Open draws the frame over the outermost pixels, so the picture as written would not match;
    // the expected one gets the same frame first.
    Picture framed = picture;
    frameWorkPicture(framed, 540, 350);
    EXPECT_TRUE(samePixels(doc().display(), framed));
    EXPECT_EQ(pixelsDifferingFromView(framed, *view()), 0);
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(540, 350)));

    auto* area = form->findChild<QScrollArea*>(QStringLiteral("Image1scroll"));
    // The window system may carry out a resize some time after it is asked for, so the size is
    // waited for and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return area->viewport()->width() >= 540 && area->viewport()->height() >= 350;
    })) << "viewport " << area->viewport()->width() << "x" << area->viewport()->height();
    // The whole picture must be in sight, which a large enough viewport alone would not prove if
    // the view were scrolled or covered.
    EXPECT_EQ(view()->visibleRegion().boundingRect(), QRect(0, 0, 540, 350));
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
}

TEST_F(WindowTest, ScrollBarsReachAPictureLargerThanTheWindow)
{
    open(Picture(300, 200));
    form->resize(200, 150);
    auto* area = form->findChild<QScrollArea*>(QStringLiteral("Image1scroll"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->horizontalScrollBar()->isVisible(); }));
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    // The largest scroll position plus the width in view is how far right one can see; it must
    // reach the picture's 300 columns.
    EXPECT_GE(area->horizontalScrollBar()->maximum() + area->viewport()->width(), 300);
}

TEST_F(WindowTest, DragDrawsIntoLinesAndDisplayAndAClickDrawsNothing)
{
    open(Picture(40, 30));
    // Press and release on the same pixel: a line with no length, whose end pixel is left out, so
    // nothing is drawn.
    drag({{5, 5}, {5, 5}});
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30))) << "a click";

    drag({{10, 10}, {20, 10}, {20, 20}});
    // The corner (20, 10) is left out of the first segment and comes back as the start of the
    // second, so the path has no gap; only the last point (20, 20) stays white.
    std::vector<QPoint> path = segment({10, 10}, {20, 10});
    const auto down = segment({20, 10}, {20, 20});
    path.insert(path.end(), down.begin(), down.end());
    const Picture expected = linesWith(40, 30, path);
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), expected));
    EXPECT_TRUE(samePixels(doc().display(), expected)) << "white picture: display equals lines";
    EXPECT_EQ(pixelsDifferingFromView(expected, *view()), 0);
}

// Every button drags, beyond the display too, and a release outside ends it.
TEST_F(WindowTest, DragWithAnyButtonIsClippedAndEndsOutside)
{
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        // A new Open gives blank lines, so the strokes of the button before do not count towards
        // this one.
        open(Picture(40, 30));
        // The drag leaves the 40 columns at the right and ends above the picture, so only x from
        // 30 to 39 on row 12 can be drawn.
        drag({{30, 12}, {70, 12}, {70, -20}}, button);
        EXPECT_FALSE(doc().Drawing()) << button;
        EXPECT_TRUE(samePixels(doc().LinesBitmap(), linesWith(40, 30, segment({30, 12}, {40, 12}))))
            << button;
        EXPECT_EQ(pixelsDifferingFromView(doc().LinesBitmap(), *view()), 0) << button;

        hover({10, 20});
        EXPECT_TRUE(samePixels(doc().LinesBitmap(), linesWith(40, 30, segment({30, 12}, {40, 12}))))
            << "moving after the release draws nothing";
    }
}

TEST_F(WindowTest, CaptionShowsPositionAndColour)
{
    EXPECT_EQ(form->windowTitle(), "Isletrix");
    // Before any picture: nothing to read, and nothing recorded.
    drag({{12, 40}, {30, 40}});
    hover({20, 20});
    EXPECT_EQ(form->windowTitle(), "Isletrix");
    EXPECT_TRUE(doc().LinesBitmap().isEmpty());

    Picture picture(50, 50);
    picture.setPixel(3, 4, rgb(255, 0, 0));
    picture.setPixel(20, 21, rgb(0x12, 0x34, 0x56));
    open(picture);
    struct Case {
        QPoint at;
        const char* caption;
    };
    // The colour is a number with red in the lowest byte and no leading zeros: red 0x12, green
    // 0x34, blue 0x56 reads 0x563412, and pure red just 0xFF. (0, 7) lies on the frame and so
    // reads black.
    const Case cases[] = {
        {{12, 40}, "Isletrix Position: 12;40  Color: 0xFFFFFF"},
        {{3, 4}, "Isletrix Position: 3;4  Color: 0xFF"},
        {{20, 21}, "Isletrix Position: 20;21  Color: 0x563412"},
        {{0, 7}, "Isletrix Position: 0;7  Color: 0x0"},
    };
    for (const Case& c : cases) {
        hover(c.at);
        EXPECT_EQ(form->windowTitle(), c.caption);
    }
    // Outside the display only a drag keeps reporting.
    drag({{10, 10}, {-1, -3}});
    EXPECT_EQ(form->windowTitle(), "Isletrix Position: -1;-3  Color: 0xFFFFFFFF");
    // Columns run from 0 to 49, so x = 50 is one past the edge although y = 49 is still inside;
    // that is enough to have no colour to read.
    drag({{10, 10}, {50, 49}});
    EXPECT_EQ(form->windowTitle(), "Isletrix Position: 50;49  Color: 0xFFFFFFFF");
}

// A file name that Open must refuse, and what to put in it. With empty content the loop writes
// nothing: one such file is missing on purpose, the other is written by the test itself.
struct BadOpen {
    const char* name;
    QByteArray content; // written first unless empty
};

TEST_F(WindowTest, FailedOpenChangesNothing)
{
    const std::string good = folder.write("good.bmp", Picture(40, 30));
    openPath(good);
    // A drawn line makes the lines differ from blank ones, so a failed Open that reset them would
    // be noticed.
    drag({{5, 5}, {30, 25}});
    const Picture display = doc().display();
    const Picture lines = doc().LinesBitmap();
    const QSize size = form->size();

    const BadOpen cases[] = {
        {"missing.bmp", {}},
        {"text.bmp", "not a picture"},
        {"valid-but-named.png", QByteArray()},
    };
    // A real BMP under a name that is not .bmp: refused by its name.
    writeBmpFile(Picture(10, 10), folder.path("valid-but-named.png"));
    for (const BadOpen& c : cases) {
        // The file object ends with this block, which closes the file and puts its content on disk
        // before openPath reads it.
        if (!c.content.isEmpty()) {
            QFile file(QString::fromStdString(folder.path(c.name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // Errors pile up over the cases; cleared here, the size of 1 below speaks for this case
        // alone.
        dialogs.errors.clear();
        openPath(folder.path(c.name));
        ASSERT_EQ(dialogs.errors.size(), 1) << c.name;
        EXPECT_TRUE(dialogs.errors[0].contains(QString::fromLatin1(c.name))) << dialogs.errors[0].toStdString();
        EXPECT_EQ(doc().PictureFileName(), good);
        EXPECT_TRUE(samePixels(doc().display(), display)) << c.name;
        EXPECT_TRUE(samePixels(doc().LinesBitmap(), lines)) << c.name;
        EXPECT_EQ(pixelsDifferingFromView(display, *view()), 0) << c.name;
        EXPECT_EQ(form->size(), size) << c.name;
    }
}

TEST_F(WindowTest, PicturePastTheWindowsLimitIsRefusedFromItsHeaderAndChangesNothing)
{
    // Counted, with a line drawn: all of it stays.
    open(Picture(40, 30), "good.bmp");
    drag({{5, 5}, {30, 25}});
    count();
    // Only the start is compared, as the number of cells the slanted line makes does not matter
    // here. The check proves there is a result to lose.
    ASSERT_TRUE(statusText().startsWith(QStringLiteral("Quantity of cells is "))) << statusText().toStdString();
    const Picture display = doc().display();
    const Picture lines = doc().LinesBitmap();
    const QString status = statusText();
    const QSize size = form->size();
    ASSERT_TRUE(dialogs.errors.isEmpty());

    const std::string huge = folder.path("huge slide.tif");
    writeSparseBigTiff(huge, 70000, 70000);
    // Read whole, its pixels would be hundreds of gigabytes.
    ASSERT_LT(QFileInfo(QString::fromStdString(huge)).size(), 2 << 20);
    openPath(huge);
    ASSERT_EQ(dialogs.errors.size(), 1);
    const std::string said = dialogs.errors[0].toStdString();
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the full path and the size.
    EXPECT_EQ(said.rfind(huge + " is 70000 x 70000 pixels: too large to open in the window", 0), 0) << said;
    EXPECT_NE(said.find("Count it with isletrix-count, which counts it in tiles."), std::string::npos) << said;
    EXPECT_FALSE(form->openPending());
    EXPECT_EQ(doc().PictureFileName(), folder.path("good.bmp"));
    EXPECT_TRUE(samePixels(doc().display(), display));
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), lines));
    EXPECT_EQ(pixelsDifferingFromView(display, *view()), 0);
    EXPECT_EQ(statusText(), status);
    EXPECT_EQ(form->size(), size);
    EXPECT_TRUE(action(*form, "Search1")->isEnabled());
    // Only the first Open was reported as done; the refused file must not be in the list.
    EXPECT_EQ(dialogs.opened, QStringList{QString::fromStdString(folder.path("good.bmp"))});
}

TEST_F(WindowTest, CancelledDialogsAndSaveBeforeOpenDoNothing)
{
    action(*form, "Open1")->trigger();
    // An answer is ready, so if Save went ahead without a picture, out.bmp would be written and
    // the next check would fail.
    dialogs.saveAnswers << QString::fromStdString(folder.path("out.bmp"));
    action(*form, "Save1")->trigger();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.path("out.bmp"))));
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(dialogs.informations.isEmpty());
    EXPECT_FALSE(action(*form, "Search1")->isEnabled());
}

TEST_F(WindowTest, FailedSaveShowsTheErrorAndChangesNothing)
{
    open(Picture(40, 30));
    const Picture display = doc().display();
    // The folder is not there, so the file cannot be created and the save has to fail.
    const std::string target = folder.path("no-such-folder/out.bmp");
    dialogs.saveAnswers << QString::fromStdString(target);
    action(*form, "Save1")->trigger();

    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QString::fromStdString(target)));
    EXPECT_TRUE(samePixels(doc().display(), display));
    EXPECT_EQ(doc().PictureFileName(), folder.path("picture.bmp"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

TEST_F(WindowTest, AboutShowsOnceAtFirstActivationAndFromTheMenu)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.aboutShown == 1; }));
    EXPECT_TRUE(form->AboutShown());

    // A second window takes the activation away, so that the form is activated a second time and
    // could show About again.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The first About was waited for because it may come late; a wrong second one gets the same
    // chance before the number is checked.
    QTest::qWait(20);
    EXPECT_EQ(dialogs.aboutShown, 1);

    action(*form, "About1")->trigger();
    action(*form, "About1")->trigger();
    // One from the first activation and two from the menu, which shows the box each time it is
    // asked.
    EXPECT_EQ(dialogs.aboutShown, 3);
}

TEST_F(WindowTest, DialogsAreToldOnlyOfFilesThatWorked)
{
    // A failed open or save must never become the folder the next dialog
    // starts in: it may be one that cannot even be listed.
    const std::string good = folder.write("good.bmp", Picture(20, 10));
    openPath(folder.path("missing.bmp"));
    openPath(good);
    EXPECT_EQ(dialogs.opened, QStringList{QString::fromStdString(good)});

    // The first answer fails for want of its folder and the second works, so the one name reported
    // must be that of the second save.
    dialogs.saveAnswers << QString::fromStdString(folder.path("no-such-folder/out.bmp"))
                        << QString::fromStdString(folder.path("out"));
    action(*form, "Save1")->trigger();
    action(*form, "Save1")->trigger();
    EXPECT_EQ(dialogs.saved, QStringList{QString::fromStdString(folder.path("out.bmp"))})
        << "the name written, extension added";
    // One from the missing picture and one from the save into the missing folder.
    EXPECT_EQ(dialogs.errors.size(), 2);
}
