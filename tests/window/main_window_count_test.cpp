// Search through the window: result, progress, area limit, errors.
#include "window_fixture.h"

#include "analysis/files/bmp.h"
#include "analysis/count/cell_count.h"

#include <QEvent>
#include <QFile>

using namespace isletrix;

namespace {

// Single white pixels at odd coordinates on black: columns x rows cells.
Picture dotGrid(int columns, int rows)
{
    // The odd size leaves a black border outside the last dots, and no two dots touch even at a
    // corner, so each is a cell of its own: 25 x 10 gives 51 x 21 pixels and 250 cells.
    Picture p(2 * columns + 1, 2 * rows + 1, Black);
    for (int x = 1; x < p.width(); x += 2)
        for (int y = 1; y < p.height(); y += 2)
            p.setPixel(x, y, White);
    return p;
}

// Reads the odd coordinates where dotGrid puts its dots and takes a dot that is no longer white as
// coloured.
int colouredDots(const QImage& image)
{
    int coloured = 0;
    for (int x = 1; x < image.width(); x += 2)
        for (int y = 1; y < image.height(); y += 2)
            coloured += image.pixel(x, y) != qRgb(255, 255, 255);
    return coloured;
}

int colouredDots(const Picture& picture)
{
    int coloured = 0;
    for (int x = 1; x < picture.width(); x += 2)
        for (int y = 1; y < picture.height(); y += 2)
            coloured += picture.pixel(x, y) != White;
    return coloured;
}

// Records how many dots the view shows at each of its paints.
class PaintRecorder : public QObject {
public:
    // The cast is not checked at run time, so the widget handed in must really be a PictureView.
    explicit PaintRecorder(QWidget* view) : view_(static_cast<PictureView*>(view))
    {
        view_->installEventFilter(this);
    }
    std::vector<int> shown;

protected:
    // A filter runs before the widget handles the event, so image() is read just ahead of the
    // painting; returning false lets the view still paint.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            shown.push_back(colouredDots(view_->image()));
        return false;
    }

private:
    PictureView* view_;
};

} // namespace

TEST_F(WindowTest, ResultGoesToTheBoxThenTheStatusBar)
{
    open(Picture(40, 30));
    hover({5, 6});
    // A start value that is not empty tells a callback that never ran from a status bar that was
    // empty.
    QString statusWhileBoxOpen = "not asked";
    dialogs.onInformation = [&](const QString&) {
        statusWhileBoxOpen = statusText();
        // The readout and drawing rest until the count has ended.
        drag({{10, 10}, {30, 10}});
    };
    count();
    EXPECT_EQ(dialogs.informations, QStringList{"Quantity of cells is 1"});
    EXPECT_EQ(statusWhileBoxOpen, "");
    // Still the position hovered before the count, not one of the drag made while the box was
    // open.
    EXPECT_EQ(form->windowTitle(), "Isletrix Position: 5;6  Color: 0xFFFFFF");
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30)));
    EXPECT_EQ(statusText(), "Quantity of cells is 1");
    EXPECT_EQ(form->search().CellCount(), 1);
}

TEST_F(WindowTest, ALineDrawnAfterACountSplitsTheCellForTheNext)
{
    open(Picture(40, 30));
    count();
    const Color cellColour = doc().display().pixel(10, 10);
    // Both ends lie outside the 30 rows, so the line runs from frame to frame and leaves no gap
    // that would join the halves.
    drag({{20, -5}, {20, 40}});
    EXPECT_EQ(doc().display().pixel(20, 15), Black) << "the line shows on the coloured picture";
    EXPECT_EQ(doc().display().pixel(10, 10), cellColour);

    count();
    EXPECT_EQ(statusText(), "Quantity of cells is 2");
    EXPECT_NE(doc().display().pixel(10, 15), doc().display().pixel(30, 15));
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
}

TEST_F(WindowTest, CountRereadsTheFile)
{
    const std::string path = folder.write("p.bmp", Picture(40, 30));
    openPath(path);
    // The opened picture is a single cell, so a count of 2 can come only from what is written
    // here, after Open.
    writeBmpFile(fromSketch({"...#...", "...#..."}), path);
    count();
    EXPECT_EQ(statusText(), "Quantity of cells is 2");
}

// With 250 cells the display follows after cells 1-50, 100 and 200; the box
// opens before the final snapshot, so cells 201-250 are still white then.
TEST_F(WindowTest, ProgressRepaintsAndTheBoxOpensBeforeTheFinalSnapshot)
{
    open(dotGrid(25, 10));
    int shownWhileBoxOpen = -1;
    int displayedWhileBoxOpen = -1;
    dialogs.onInformation = [&](const QString&) {
        shownWhileBoxOpen = colouredDots(view()->image());
        displayedWhileBoxOpen = colouredDots(doc().display());
    };
    std::vector<int> painted;
    {
        // The inner block removes the recorder, and with it the filter, as soon as the count
        // returns; shown is copied out before that.
        PaintRecorder recorder(view());
        count();
        painted = recorder.shown;
    }

    // 52 paints in order: one for each of the first 50 cells, then 100 and 200. No paint with 250
    // is expected during the count.
    std::vector<int> expected;
    for (int cell = 1; cell <= 50; ++cell)
        expected.push_back(cell);
    expected.push_back(100);
    expected.push_back(200);
    EXPECT_EQ(painted, expected);
    EXPECT_EQ(shownWhileBoxOpen, 200);
    EXPECT_EQ(displayedWhileBoxOpen, 200);
    EXPECT_EQ(dialogs.informations, QStringList{"Quantity of cells is 250"});
    EXPECT_EQ(colouredDots(doc().display()), 250);
    EXPECT_EQ(colouredDots(view()->image()), 250);
}

TEST_F(WindowTest, AreaOverTheLimitIsRefused)
{
    struct Case {
        int width;
        int height;
        const char* message;
    };
    // 800 x 600 is 480000 pixels and is counted; 801 x 600 and 600 x 801 both come to 480600 and
    // are refused, whichever side is the longer.
    const Case cases[] = {
        {800, 600, "Quantity of cells is 1"},
        {801, 600, "Extention of picture is to big"},
        {600, 801, "Extention of picture is to big"},
    };
    for (const Case& c : cases) {
        open(Picture(c.width, c.height));
        const Picture before = doc().display();
        dialogs.informations.clear();
        const QString status = statusText();
        count();
        EXPECT_EQ(dialogs.informations, QStringList{c.message}) << c.width << "x" << c.height;
        if (QString(c.message) == "Extention of picture is to big") {
            EXPECT_EQ(statusText(), status);
            EXPECT_TRUE(samePixels(doc().display(), before));
            EXPECT_TRUE(doc().ReadoutEnabled());
        }
    }
}

// The file vanished between Open and Search: the error is shown, nothing
// else happens, and the readout and drawing still work afterwards.
TEST_F(WindowTest, UnreadableFileEndsTheCountWithAnError)
{
    open(Picture(40, 30));
    count();
    const Picture coloured = doc().display();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(doc().PictureFileName())));

    count();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("picture.bmp")) << dialogs.errors[0].toStdString();
    // The one message left is from the first count; the failed one added none.
    EXPECT_EQ(dialogs.informations.size(), 1) << "no result box";
    // The cell count falls to 0 while the status bar keeps the text of the count that worked.
    EXPECT_EQ(form->search().CellCount(), 0);
    EXPECT_TRUE(samePixels(doc().display(), coloured));
    EXPECT_EQ(statusText(), "Quantity of cells is 1");

    EXPECT_TRUE(doc().ReadoutEnabled());
    hover({7, 8});
    EXPECT_EQ(form->windowTitle(), "Isletrix Position: 7;8  Color: 0x"
                                       + QString::number(coloured.pixel(7, 8), 16).toUpper());
    drag({{5, 5}, {9, 5}});
    EXPECT_EQ(doc().LinesBitmap().pixel(6, 5), Black);
    EXPECT_EQ(doc().display().pixel(6, 5), Black);
}
