// Search of micrographs past the plain count's area limit under a threshold:
// counted off the interface thread, their painting shown in stages, then
// the result with the status bar final, then the box. And a big picture
// opened away from the interface thread, the numbers before gone at once.
#include "window_fixture.h"

#include "shell/threshold_panel.h"

#include "analysis/files/bmp.h"
#include "analysis/measure/cell_record.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QCheckBox>
#include <QTest>

#include <random>

using namespace isletrix;

namespace {

// A grey micrograph of 1100 x 600 (over the plain count's 800 x 600): a
// noisy dark floor, bright discs of radius 8 on a jittered grid, and 2 x 2
// dots between them. Written as a BMP of about 2 MB.
struct BigMicrograph {
    static constexpr int Width = 1100;
    static constexpr int Height = 600;
    static constexpr int Across = 27;
    static constexpr int Down = 14;
    static constexpr int Discs = Across * Down;
    static constexpr int Dots = 20;

    static Picture picture()
    {
        std::mt19937 random(5);
        std::uniform_int_distribution<int> floor(10, 40);
        std::uniform_int_distribution<int> jitter(-6, 6);
        Picture p(Width, Height);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const auto v = std::uint8_t(floor(random));
                p.setPixel(x, y, rgb(v, v, v));
            }
        const auto lit = [&](int x, int y) { p.setPixel(x, y, rgb(200, 200, 200)); };
        for (int row = 0; row < Down; ++row)
            for (int column = 0; column < Across; ++column) {
                const int cx = 30 + column * 40 + jitter(random), cy = 30 + row * 40 + jitter(random);
                for (int y = cy - 8; y <= cy + 8; ++y)
                    for (int x = cx - 8; x <= cx + 8; ++x)
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 64)
                            lit(x, y);
            }
        for (int s = 0; s < Dots; ++s)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    lit(50 + s * 40 + x, 589 + y);
        return p;
    }
};

class BigSearchTest : public WindowTest {
protected:
    BigSearchTest() { path = folder.write("big.bmp", BigMicrograph::picture()); }

    void thresholdOn()
    {
        child<QAction>("Threshold1")->setChecked(true);
        settle();
    }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form->previewPending() && !form->liveCountPending() && !form->openPending(); }, 60000));
    }
    template <class T>
    T* panelChild(const char* name) const
    {
        return form->thresholdPanel().findChild<T*>(QString::fromLatin1(name));
    }

    // What isletrix-count prints for the file with these options.
    QString commandLineCount(const QStringList& options) const
    {
        QProcess program;
        program.start(QStringLiteral(ISLETRIX_COUNT_PATH), options + QStringList{QString::fromStdString(path)});
        EXPECT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), -1);
    }

    std::string path;
};

int whitePixels(const QImage& image)
{
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            white += (row[x] & 0xFFFFFF) == 0xFFFFFF;
    }
    return white;
}

// Under a threshold any size counts, as isletrix-count counts it: with a
// plain level, under the recipe, with the user's filter on top.
TEST_F(BigSearchTest, AThresholdCountsPicturesOfAnySizeAsTheCommandLine)
{
    struct Case {
        const char* name;
        QStringList options;
        bool recipe;
        int minArea; // 0: no filter
    };
    const Case cases[] = {
        {"plain level", {"--threshold", "auto"}, false, 0},
        {"recipe", {"--threshold", "auto", "--diameter", "12-24"}, true, 0},
        {"filtered", {"--threshold", "auto", "--min-area", "10"}, false, 10},
    };
    openPath(path);
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    ASSERT_EQ(doc().display().width(), BigMicrograph::Width);
    thresholdOn();
    for (const Case& c : cases) {
        panelChild<QDoubleSpinBox>("DiameterMax")->setValue(24);
        panelChild<QDoubleSpinBox>("DiameterMin")->setValue(12);
        panelChild<QGroupBox>("DiameterGroup")->setChecked(c.recipe);
        child<QCheckBox>("MinAreaCheck")->setChecked(c.minArea > 0);
        if (c.minArea > 0)
            child<QSpinBox>("MinAreaSpin")->setValue(c.minArea);
        settle();
        dialogs.informations.clear();
        count();
        const QString expected = commandLineCount(c.options);
        EXPECT_TRUE(expected.startsWith(QStringLiteral("Quantity of cells is "))) << c.name;
        EXPECT_EQ(dialogs.informations, QStringList{expected}) << c.name;
        EXPECT_EQ(statusText(), expected) << c.name;
        EXPECT_TRUE(dialogs.errors.isEmpty()) << c.name << dialogs.errors.join("\n").toStdString();
    }
    // The discs are the cells, the dots those the filter leaves out.
    EXPECT_EQ(form->search().CellCount(), BigMicrograph::Discs);
    EXPECT_EQ(form->search().LeftOut(), BigMicrograph::Dots);
}

// Plain counting keeps its limit whatever the size of the file.
TEST_F(BigSearchTest, WithoutAThresholdThePictureIsStillTooBig)
{
    openPath(path);
    count();
    EXPECT_EQ(dialogs.informations, QStringList{"Extention of picture is to big"});
    EXPECT_TRUE(form->search().counted().empty());
}

// The painting shows in stages, cells turning from white to their colour;
// the box comes once every cell is painted, those left out in grey, and the
// status bar says what the box says.
TEST_F(BigSearchTest, TheBoxComesAfterThePainting)
{
    openPath(path);
    thresholdOn();
    child<QCheckBox>("MinAreaCheck")->setChecked(true);
    child<QSpinBox>("MinAreaSpin")->setValue(10);
    settle();

    struct AtBox {
        int viewDiffering = -1;
        int white = -1;
        int greyDots = 0;
        QString status;
        QString leftOut;
        bool busy = true;
    } atBox;
    dialogs.onInformation = [&](const QString&) {
        atBox.viewDiffering = pixelsDifferingFromView(doc().display(), *view());
        atBox.white = whitePixels(view()->image());
        for (int s = 0; s < BigMicrograph::Dots; ++s)
            atBox.greyDots += view()->image().pixel(50 + s * 40, 589) == qRgb(0x80, 0x80, 0x80);
        atBox.status = statusText();
        atBox.leftOut = child<QLabel>("LeftOutPanel")->text();
        atBox.busy = child<QLabel>("BusyNote")->isVisible() || QApplication::overrideCursor();
    };
    // The white left on the display at every painting.
    struct Recorder : QObject {
        explicit Recorder(PictureView* v) : view(v) { view->installEventFilter(this); }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                white.push_back(whitePixels(view->image()));
            return false;
        }
        PictureView* view;
        std::vector<int> white;
    } recorder(view());
    const int before = whitePixels(view()->image());
    count();

    ASSERT_EQ(dialogs.informations, QStringList{QStringLiteral("Quantity of cells is %1").arg(BigMicrograph::Discs)});
    EXPECT_EQ(atBox.viewDiffering, 0);
    EXPECT_EQ(atBox.white, 0) << "every cell painted";
    EXPECT_EQ(atBox.greyDots, BigMicrograph::Dots) << "left out in grey";
    EXPECT_EQ(atBox.status, dialogs.informations.value(0));
    EXPECT_EQ(atBox.leftOut, QStringLiteral("%1 left out").arg(BigMicrograph::Dots));
    EXPECT_FALSE(atBox.busy);
    // Stages between the preview's white cells and none: fewer white each time.
    std::vector<int> partial;
    for (const int white : recorder.white)
        if (white > 0 && white < before && (partial.empty() || white < partial.back()))
            partial.push_back(white);
    EXPECT_GE(partial.size(), 2u) << "the painting is seen to progress";
}

// A big file is read away from the interface thread: at once the numbers of
// the picture before go and the busy sign shows; the picture then shows. A
// Search under way is dropped by the new picture.
TEST_F(BigSearchTest, OpeningClearsTheNumbersAtOnceAndDropsASearch)
{
    open(Picture(40, 30), "small.bmp");
    count();
    ASSERT_EQ(statusText(), QStringLiteral("Quantity of cells is 1"));
    ASSERT_EQ(child<QLabel>("LiveCountPanel")->text(), QStringLiteral("1 cell"));

    dialogs.openAnswers << QString::fromStdString(path);
    child<QAction>("Open1")->trigger();
    EXPECT_TRUE(form->openPending());
    EXPECT_EQ(statusText(), QString());
    EXPECT_EQ(child<QLabel>("LiveCountPanel")->text(), QString());
    EXPECT_TRUE(child<QLabel>("BusyNote")->isVisibleTo(form.get()));
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    settle();
    EXPECT_EQ(doc().PictureFileName(), path);
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
    EXPECT_FALSE(child<QLabel>("BusyNote")->isVisibleTo(form.get()));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    thresholdOn();
    dialogs.informations.clear();
    child<QAction>("Search1")->trigger();
    ASSERT_TRUE(form->searchPending());
    open(Picture(40, 30), "small.bmp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->searchPending(); }, 60000));
    QTest::qWait(50);
    EXPECT_TRUE(dialogs.informations.isEmpty()) << "no box for the picture before";
    EXPECT_EQ(statusText(), QString());
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

} // namespace
