// Lines that can be taken back: undo and redo, erase, clear, lines files,
// the live count, the opened picture kept safe from Save, and dropping.
#include "window_fixture.h"

#include "shell/threshold_panel.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/bmp.h"
#include "analysis/fill_colors.h"
#include "editing/threshold_preview.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <filesystem>

using namespace isletrix;

namespace {

// Grey ground with white cells: a wide one (1..18 x 1..8), a tall one and
// two small ones, so lines can split them and touch the frame.
Picture cellsPicture()
{
    Picture p(40, 30, rgb(0x60, 0x60, 0x60));
    const auto fill = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                p.setPixel(x, y, White);
    };
    fill(1, 1, 19, 9);
    fill(25, 3, 31, 27);
    fill(3, 15, 8, 20);
    fill(12, 22, 17, 29);
    return p;
}

class LineEditingTest : public WindowTest {
protected:
    QAction* action(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QString liveText() const { return form->findChild<QLabel*>(QStringLiteral("LiveCountPanel"))->text(); }
    void undo() { action("Undo1")->trigger(); }
    void redo() { action("Redo1")->trigger(); }
    // What Search would count now, by the plain count of the file it reads.
    std::int64_t searchCount() const
    {
        Picture work = readCountInput(doc().PictureFileName(), doc().Page(), doc().threshold());
        prepareWorkPicture(work, doc().LinesBitmap());
        FillColorSource colors(1);
        return scanCells(work, colors);
    }
    QString expectedLive() const
    {
        const auto cells = searchCount();
        return cells == 1 ? QStringLiteral("1 cell") : QStringLiteral("%1 cells").arg(cells);
    }
    void expectShown(const Picture& display, const char* what)
    {
        EXPECT_TRUE(samePixels(doc().display(), display)) << what;
        EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0) << what;
    }
    Picture framed(Picture p) const
    {
        frameWorkPicture(p, p.width(), p.height());
        return p;
    }
};

} // namespace

TEST_F(LineEditingTest, UndoAndRedoStepThroughStrokesBackToThePictureAsOpened)
{
    EXPECT_FALSE(action("Undo1")->isEnabled());
    EXPECT_FALSE(action("Redo1")->isEnabled());
    open(cellsPicture());
    const Picture opened = doc().display();
    drag({{10, 0}, {10, 12}});
    const Picture afterFirst = doc().display();
    const Picture linesAfterFirst = doc().LinesBitmap();
    drag({{2, 4}, {30, 4}});
    const Picture afterSecond = doc().display();
    const Picture linesAfterSecond = doc().LinesBitmap();
    EXPECT_TRUE(action("Undo1")->isEnabled());
    EXPECT_FALSE(action("Redo1")->isEnabled());

    undo();
    expectShown(afterFirst, "one undone");
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), linesAfterFirst));
    undo();
    expectShown(opened, "both undone: the picture as opened");
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30)));
    EXPECT_FALSE(action("Undo1")->isEnabled());
    undo(); // nothing left: no change
    expectShown(opened, "undo with nothing to undo");

    redo();
    redo();
    expectShown(afterSecond, "both redone");
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), linesAfterSecond));
    EXPECT_FALSE(action("Redo1")->isEnabled());

    // A new stroke after an undo drops what could be redone.
    undo();
    drag({{5, 20}, {5, 25}});
    EXPECT_FALSE(action("Redo1")->isEnabled());

    // A new Open forgets every step.
    open(cellsPicture(), "other.bmp");
    EXPECT_FALSE(action("Undo1")->isEnabled());
    EXPECT_FALSE(action("Redo1")->isEnabled());
}

TEST_F(LineEditingTest, ShortcutsUndoAndRedo)
{
    open(cellsPicture());
    const Picture opened = doc().display();
    drag({{10, 0}, {10, 12}});
    const Picture drawn = doc().display();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(samePixels(doc().display(), opened));
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(samePixels(doc().display(), drawn));
}

// A stroke drawn after a count lies on the cells' colours and gives them
// back; one drawn before it lies on what the count read, which shows again.
TEST_F(LineEditingTest, UndoAndRedoAcrossASearch)
{
    open(Picture(40, 30));
    drag({{20, -5}, {20, 40}});
    count();
    EXPECT_EQ(statusText(), "Quantity of cells is 2");
    const Picture coloured = doc().display();
    drag({{1, 15}, {19, 15}});
    EXPECT_EQ(doc().display().pixel(10, 15), Black);

    undo();
    expectShown(coloured, "the stroke drawn on the colours taken back");
    redo();
    EXPECT_EQ(doc().display().pixel(10, 15), Black);
    undo();

    undo(); // the stroke the count was made with
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30)));
    Picture expected = coloured;
    for (int y = 1; y < 29; ++y)
        expected.setPixel(20, y, White);
    expectShown(expected, "what the count read shows where the line was");
    EXPECT_EQ(liveText(), "1 cell");
    count();
    EXPECT_EQ(statusText(), "Quantity of cells is 1") << "as if never drawn";

    // Redone after that count: black over the new colours, and undone
    // again the new colours come back.
    const Picture recoloured = doc().display();
    redo();
    EXPECT_EQ(doc().display().pixel(20, 10), Black);
    EXPECT_EQ(liveText(), "2 cells");
    undo();
    expectShown(recoloured, "redone then undone after a count");
}

// A stroke drawn on the picture before the preview came, and one drawn on
// the preview: both give back the preview's pixels, not the picture's.
TEST_F(LineEditingTest, UndoOnAThresholdPreviewShowsThePreviewUnder)
{
    open(cellsPicture());
    drag({{2, 12}, {36, 12}}); // over grey and white
    form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewPending(); }));
    QCoreApplication::processEvents();
    drag({{10, 0}, {10, 12}});
    EXPECT_EQ(liveText(), expectedLive());
    undo();
    undo();
    Picture preview;
    makeThresholdPreview(*doc().samples(), form->thresholdPanel().rule(), form->thresholdPanel().level(),
                         blankLines(40, 30), {}, preview);
    expectShown(preview, "the preview under the undone lines");
    EXPECT_EQ(liveText(), expectedLive());
}

TEST_F(LineEditingTest, EraseRemovesLinePixelsAlongThePathAndIsOneStep)
{
    open(cellsPicture());
    const Picture opened = doc().display();
    drag({{2, 5}, {35, 5}});   // across the wide and the tall cell
    drag({{10, 1}, {10, 25}}); // crossing it at (10, 5)
    const Picture crossed = doc().display();
    const Picture crossedLines = doc().LinesBitmap();

    action("Erase1")->setChecked(true);
    drag({{10, 1}, {10, 25}});
    action("Erase1")->setChecked(false);

    Picture expectedLines = blankLines(40, 30);
    Picture expectedDisplay = opened;
    for (int x = 2; x < 35; ++x)
        if (x != 10) {
            expectedLines.setPixel(x, 5, Black);
            expectedDisplay.setPixel(x, 5, Black);
        }
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), expectedLines)) << "the crossing pixel goes with the erased line";
    expectShown(expectedDisplay, "the picture under the erased line");
    EXPECT_EQ(liveText(), expectedLive());

    undo();
    expectShown(crossed, "erase undone");
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), crossedLines));
    redo();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), expectedLines));

    // Clear lines takes the rest, as one step.
    action("ClearLines1")->trigger();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30)));
    expectShown(opened, "cleared");
    EXPECT_EQ(liveText(), "4 cells");
    undo();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), expectedLines));
}

// The frame is part of the lines picture but no user line: strokes across
// it change nothing there, erasing and clearing never remove it.
TEST_F(LineEditingTest, LinesTouchingTheFrameLeaveItWhole)
{
    open(cellsPicture());
    const Picture opened = doc().display();
    drag({{-5, 6}, {50, 6}});
    drag({{22, -3}, {22, 40}});
    EXPECT_EQ(liveText(), expectedLive());

    action("Erase1")->setChecked(true);
    drag({{-3, 0}, {45, 0}});   // along the top edge
    drag({{39, -2}, {39, 33}}); // down the right edge
    action("Erase1")->setChecked(false);
    EXPECT_EQ(doc().LinesBitmap().pixel(20, 0), Black);
    EXPECT_EQ(doc().LinesBitmap().pixel(39, 6), Black);
    EXPECT_EQ(doc().display().pixel(20, 0), Black);

    action("ClearLines1")->trigger();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30)));
    expectShown(opened, "cleared up to the frame");
    for (int i = 0; i < 5; ++i)
        undo();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30)));
    expectShown(opened, "every step undone");
}

// After each kind of edit the panel shows what Search would count then.
TEST_F(LineEditingTest, LiveCountFollowsEveryEdit)
{
    const std::string linesFile = folder.write("lines.bmp", [] {
        Picture lines = blankLines(40, 30);
        lines.movePen(27, 10);
        lines.lineTo(27, 29);
        return lines;
    }());
    EXPECT_EQ(liveText(), "");
    open(cellsPicture());
    EXPECT_EQ(liveText(), "4 cells") << "after Open";

    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"stroke", [&] { drag({{10, 0}, {10, 12}}); }},
        {"second stroke", [&] { drag({{0, 17}, {20, 17}}); }},
        {"undo", [&] { undo(); }},
        {"redo", [&] { redo(); }},
        {"erase", [&] {
             action("Erase1")->setChecked(true);
             drag({{10, 3}, {10, 6}});
             action("Erase1")->setChecked(false);
         }},
        {"lines file", [&] {
             dialogs.openLinesAnswers << QString::fromStdString(linesFile);
             action("OpenLines1")->trigger();
         }},
        {"clear", [&] { action("ClearLines1")->trigger(); }},
        {"undo clear", [&] { undo(); }},
        {"threshold", [&] {
             form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
             form->thresholdPanel().findChild<QCheckBox*>(QStringLiteral("AutomaticLevel"))->setChecked(false);
         }},
        {"threshold level", [&] {
             form->thresholdPanel().findChild<QSpinBox*>(QStringLiteral("LevelSpin"))->setValue(0x50);
         }},
        {"threshold off", [&] { form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(false); }},
    };
    QStringList seen;
    for (const Step& s : steps) {
        s.act();
        seen << liveText();
        EXPECT_EQ(liveText(), expectedLive()) << s.what;
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_GE(QSet<QString>(seen.begin(), seen.end()).size(), 4) << seen.join(", ").toStdString();
}

// A drag makes the count shown out of date: nothing is shown until it ends.
TEST_F(LineEditingTest, NoLiveCountWhileDrawing)
{
    open(cellsPicture());
    QTest::mousePress(view(), Qt::LeftButton, {}, {10, 0});
    QTest::mouseMove(view(), {10, 12});
    EXPECT_EQ(liveText(), "");
    QTest::mouseRelease(view(), Qt::LeftButton, {}, {10, 12});
    EXPECT_EQ(liveText(), "5 cells");
}

// Over the window's count limit the count runs off the interface thread:
// after each edit nothing is shown until the count of the newest lines is
// ready, and a count of older lines never shows.
TEST_F(LineEditingTest, BigPictureLiveCountIsNeverStale)
{
    Picture big(1000, 700, rgb(0x40, 0x40, 0x40));
    for (int y = 2; y < 698; ++y)
        for (int x = 2; x < 998; ++x)
            if ((x / 7) % 2 == 0)
                big.setPixel(x, y, White); // 72 columns
    open(big);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !liveText().isEmpty(); }));
    EXPECT_EQ(liveText(), expectedLive());

    QStringList shown;
    for (int stroke = 0; stroke < 6; ++stroke) {
        const int y = 50 + 100 * stroke;
        drag({{0, y}, {999, y}});
        EXPECT_EQ(liveText(), "") << "stroke " << stroke;
    }
    const QString expected = expectedLive();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!liveText().isEmpty())
            shown << liveText();
        return !form->liveCountPending() && !liveText().isEmpty();
    }));
    EXPECT_EQ(liveText(), expected);
    for (const QString& text : shown)
        EXPECT_EQ(text, expected) << "a stale count was shown";

    undo();
    EXPECT_EQ(liveText(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !liveText().isEmpty(); }));
    EXPECT_EQ(liveText(), expectedLive());

    // While a threshold level moves, no count shows; once it rests, the
    // count of the newest level does.
    action("Threshold1")->setChecked(true);
    auto* automatic = form->thresholdPanel().findChild<QCheckBox*>(QStringLiteral("AutomaticLevel"));
    auto* level = form->thresholdPanel().findChild<QSpinBox*>(QStringLiteral("LevelSpin"));
    automatic->setChecked(false);
    for (const int value : {10, 200, 255, 0x50}) {
        level->setValue(value);
        EXPECT_EQ(liveText(), "") << value;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->liveCountPending() && !liveText().isEmpty(); }));
    EXPECT_EQ(liveText(), expectedLive());
}

// The lines saved from the window give isletrix-count the window's count;
// loaded onto the picture again they are the same lines, as one step.
TEST_F(LineEditingTest, LinesFileRoundTripsThroughTheCommandLine)
{
    const std::string picture = folder.write("cells.bmp", cellsPicture());
    openPath(picture);
    drag({{10, 0}, {10, 12}});
    drag({{0, 17}, {20, 17}});
    drag({{24, 14}, {33, 14}});
    const Picture lines = doc().LinesBitmap();
    count();
    const QString windowResult = statusText();

    dialogs.saveLinesAnswers << QString::fromStdString(folder.path("my-lines"));
    action("SaveLines1")->trigger();
    const std::string saved = folder.path("my-lines.bmp");
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_TRUE(samePixels(readBmpFile(saved), lines)) << "black lines and frame on white";

    QProcess program;
    program.start(QStringLiteral(ISLETRIX_COUNT_PATH),
                  {QStringLiteral("--lines"), QString::fromStdString(saved), QString::fromStdString(picture)});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()).trimmed().split('\n').last(), windowResult);

    openPath(picture);
    dialogs.openLinesAnswers << QString::fromStdString(saved);
    action("OpenLines1")->trigger();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), lines));
    EXPECT_EQ(doc().display().pixel(10, 5), Black) << "the lines show";
    EXPECT_EQ(liveText(), windowResult.mid(QStringLiteral("Quantity of cells is ").size()) + " cells");
    undo();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30))) << "one step";
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // A lines file of another size is refused, naming both sizes.
    const std::string smaller = folder.write("small-lines.bmp", blankLines(30, 20));
    dialogs.openLinesAnswers << QString::fromStdString(smaller);
    action("OpenLines1")->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("30 x 20") && dialogs.errors[0].contains("40 x 30"))
        << dialogs.errors[0].toStdString();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30)));
}

// Saving the coloured picture (or the lines) over the file that is open is
// refused, however the name is spelt; other files are replaced as before.
TEST_F(LineEditingTest, SaveOverTheOpenedPictureIsRefused)
{
    const std::string picture = folder.write("cells.bmp", cellsPicture());
    const std::string link = folder.path("link.bmp");
    std::filesystem::create_symlink(picture, link);
    std::filesystem::create_directory(folder.path("sub"));
    openPath(link); // opened through the link: the file itself is kept safe too
    count();
    QFile file(QString::fromStdString(picture));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();

    struct Case {
        const char* action;
        std::string path;
    };
    const Case cases[] = {
        {"Save1", picture},
        {"Save1", link},
        {"Save1", folder.path("sub/../cells.bmp")},
        {"Save1", folder.path("cells")}, // ".bmp" added
        {"SaveLines1", picture},
    };
    for (const Case& c : cases) {
        dialogs.errors.clear();
        (QString(c.action) == "Save1" ? dialogs.saveAnswers : dialogs.saveLinesAnswers)
            << QString::fromStdString(c.path);
        action(c.action)->trigger();
        ASSERT_EQ(dialogs.errors.size(), 1) << c.path;
        EXPECT_TRUE(dialogs.errors[0].contains("This is the picture that is open")) << dialogs.errors[0].toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), original) << c.path;
        file.close();
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    EXPECT_TRUE(dialogs.saved.isEmpty());

    const std::string other = folder.write("other.bmp", Picture(5, 5));
    dialogs.saveAnswers << QString::fromStdString(other);
    action("Save1")->trigger();
    EXPECT_TRUE(samePixels(readBmpFile(other), doc().display())) << "another file is replaced";
    count();
    EXPECT_EQ(statusText(), "Quantity of cells is 4") << "the original still counts";
}

TEST_F(LineEditingTest, OpenClearsThePreviousResult)
{
    open(cellsPicture());
    count();
    EXPECT_EQ(statusText(), "Quantity of cells is 4");
    openPath(folder.path("missing.bmp"));
    EXPECT_EQ(statusText(), "Quantity of cells is 4") << "a failed Open changes nothing";
    open(Picture(20, 10), "plain.bmp");
    EXPECT_EQ(statusText(), "");
}

TEST_F(LineEditingTest, DroppingAFileOpensIt)
{
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = form->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
        QCoreApplication::processEvents();
        return accepted;
    };
    const std::string picture = folder.write("dropped.bmp", cellsPicture());
    EXPECT_TRUE(form->acceptDrops());
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/a.bmp"))})) << "only local files";
    EXPECT_TRUE(doc().PictureFileName().empty());

    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(picture))}));
    EXPECT_EQ(doc().PictureFileName(), picture);
    EXPECT_TRUE(action("Search1")->isEnabled());

    // A file of several pages asks which one, as Open does.
    const std::string pages = ISLETRIX_TEST_DATA_DIR "/window/pages.tif";
    dialogs.pageAnswers << 1;
    drop({QUrl::fromLocalFile(QString::fromStdString(pages))});
    EXPECT_EQ(dialogs.pageQuestions, QStringList{QStringLiteral("%1:2").arg(QString::fromStdString(pages))});
    EXPECT_EQ(doc().PictureFileName(), pages);
    EXPECT_EQ(doc().Page(), 1);
}
