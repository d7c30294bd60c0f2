// Micrographs in the window: the threshold panel, its preview, Search with
// a threshold, pages, deep samples in the readout, any size, PNG saving.
#include "window_fixture.h"

#include "shell/histogram_plot.h"
#include "shell/threshold_panel.h"

#include "analysis/count/cell_count.h"
#include "analysis/files/picture_files.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <fstream>
#include <map>
#include <sstream>

using namespace isletrix;

namespace {

// One line of tests/data/window/expected.txt: the gap of unused levels
// between background and cells, and the cells scipy counts above it.
struct Expected {
    // The tests accept an automatic level from gapLow up to, but not including, gapHigh: a cell
    // sample must be greater than the level, so a level equal to gapHigh would drop samples of
    // exactly that value.
    std::uint32_t gapLow = 0;
    std::uint32_t gapHigh = 0;
    int cells = 0;
};

// Reads the table into a map by picture name, skipping empty lines and those starting with #. If
// the file can't be opened the map stays empty, and the tests' expected.at() then throws
// std::out_of_range instead of comparing with zeros.
std::map<std::string, Expected> expectations()
{
    std::map<std::string, Expected> all;
    std::ifstream in(ISLETRIX_TEST_DATA_DIR "/window/expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        Expected e;
        int skimage = 0;
        // The fourth column is read only to step over it to the fifth, the cell count the tests
        // use.
        fields >> name >> e.gapLow >> e.gapHigh >> skimage >> e.cells;
        all[name] = e;
    }
    return all;
}

std::string fixture(const char* name)
{
    return std::string(ISLETRIX_TEST_DATA_DIR "/window/") + name;
}

// Opens fixture pictures, changes the threshold panel's controls by object name, then compares the
// document's display and the recorded messages with the table. After a control changes,
// waitForPreview() must run before the display is read, because the preview is made later, not
// within the change.
class ThresholdWindowTest : public WindowTest {
protected:
    QAction* thresholdAction() const { return form->findChild<QAction*>(QStringLiteral("Threshold1")); }
    template <class T>
    T* panelChild(const char* name) const
    {
        return form->thresholdPanel().findChild<T*>(QString::fromLatin1(name));
    }
    // Threshold on, and its preview on the display.
    void thresholdOn()
    {
        thresholdAction()->setChecked(true);
        waitForPreview();
    }
    void waitForPreview()
    {
        // ASSERT_TRUE returns from this helper only, so after a timeout the calling test goes on,
        // with the failure already recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewPending(); }));
        QCoreApplication::processEvents();
    }
    // Counts over the whole display, frame included. The comparisons with inside pixels below
    // therefore hold only while the one-pixel frame is not white.
    int whitePixels() const
    {
        int white = 0;
        const Picture& d = doc().display();
        for (int y = 0; y < d.height(); ++y)
            for (int x = 0; x < d.width(); ++x)
                white += d.pixel(x, y) == White;
        return white;
    }

    // GoogleTest builds a new fixture object for each test, so the table is read again each time
    // and no test can see another's changes.
    const std::map<std::string, Expected> expected = expectations();
};

TEST_F(ThresholdWindowTest, SixteenBitPictureOpensStretchedAndCountsWithItsAutomaticLevel)
{
    const Expected e = expected.at("blobs16.png");
    openPath(fixture("blobs16.png"));
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_TRUE(thresholdAction()->isEnabled());

    // Shown stretched: the darkest sample black, the brightest white.
    const Raster& samples = *doc().samples();
    EXPECT_EQ(samples.bits, 16);
    std::uint32_t darkest = 65535;
    for (std::uint16_t s : samples.samples)
        darkest = std::min<std::uint32_t>(darkest, s);
    bool sawBlack = false;
    // The outermost pixels are left out because the display has the frame there, whatever the
    // sample. One darkest sample shown black is enough.
    for (int y = 1; y + 1 < samples.height; ++y)
        for (int x = 1; x + 1 < samples.width; ++x)
            sawBlack |= samples.row(y)[x] == darkest && doc().display().pixel(x, y) == Black;
    EXPECT_TRUE(sawBlack);

    // Without a threshold no 16-bit sample is pure white: no cells.
    count();
    // value() gives an empty string for an index that isn't there, so a message that never came
    // fails the comparison instead of reading past the list.
    EXPECT_EQ(dialogs.informations.value(0), QStringLiteral("Quantity of cells is 0"));

    thresholdOn();
    const std::uint32_t level = form->thresholdPanel().level();
    EXPECT_GE(level, e.gapLow);
    EXPECT_LT(level, e.gapHigh);
    // The preview is what Search will count before colouring: cells white.
    int aboveLevel = 0;
    // The same test as the count's: strictly above the level, and inside the frame.
    for (int y = 1; y + 1 < samples.height; ++y)
        for (int x = 1; x + 1 < samples.width; ++x)
            aboveLevel += samples.row(y)[x] > level;
    EXPECT_EQ(whitePixels(), aboveLevel);

    count();
    EXPECT_EQ(dialogs.informations.value(1), QStringLiteral("Quantity of cells is %1").arg(e.cells));
    EXPECT_EQ(statusText(), QStringLiteral("Quantity of cells is %1").arg(e.cells));
}

TEST_F(ThresholdWindowTest, ToneAndChosenLevelChangeThePreviewAndTheCount)
{
    const Expected e = expected.at("blobs16.png");
    openPath(fixture("blobs16.png"));
    thresholdOn();
    const int brightWhite = whitePixels();

    panelChild<QRadioButton>("DarkCells")->setChecked(true);
    waitForPreview();
    // The frame takes one pixel on each side, hence width and height less 2. Each inside pixel is
    // either above the level or not, so the two tones' white pixels add up to the inside, provided
    // that the level stays the same when the tone changes.
    const int inside = (doc().display().width() - 2) * (doc().display().height() - 2);
    EXPECT_EQ(whitePixels(), inside - brightWhite) << "dark cells are the rest of the inside";
    count();
    EXPECT_EQ(dialogs.informations.value(0), QStringLiteral("Quantity of cells is 1"))
        << "the background, around the blobs, is one cell";

    panelChild<QRadioButton>("BrightCells")->setChecked(true);
    // Automatic has to be off before the loop, which expects the panel to keep exactly the level
    // typed into the spin box.
    panelChild<QCheckBox>("AutomaticLevel")->setChecked(false);
    struct LevelCase {
        int level;
        int cells;
    };
    // Since a cell sample is greater than the level, gapHigh - 1 still keeps samples of gapHigh,
    // while 65535, the largest 16-bit value, leaves nothing above it.
    const LevelCase cases[] = {
        {int(e.gapHigh) - 1, e.cells}, // anywhere in the gap
        {65535, 0},                    // nothing is above the top
        {0, 1},                        // everything but the frame
    };
    for (const LevelCase& c : cases) {
        panelChild<QSpinBox>("LevelSpin")->setValue(c.level);
        waitForPreview();
        EXPECT_EQ(form->thresholdPanel().level(), std::uint32_t(c.level));
        count();
        // Each pass adds one message, so last() is the one for this level.
        EXPECT_EQ(dialogs.informations.last(), QStringLiteral("Quantity of cells is %1").arg(c.cells)) << c.level;
    }
}

TEST_F(ThresholdWindowTest, LinesDrawnOverThePreviewSplitCellsAndOffRestoresThePicture)
{
    // Two bright squares joined by a bright bar; a line across the bar splits them.
    Picture picture(40, 20, rgb(20, 20, 20));
    // The squares fill columns 4 to 13 and 26 to 35. The bar, rows 9 and 10 of columns 14 to 25,
    // is their only link, so a line down column 20 parts them.
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 36; ++x)
            if (x < 14 || x >= 26 || (y >= 9 && y < 11))
                picture.setPixel(x, y, rgb(200, 180, 160));
    open(picture, "joined.bmp");
    thresholdOn();
    count();
    EXPECT_EQ(dialogs.informations.value(0), QStringLiteral("Quantity of cells is 1"));

    // Moving the level brings the preview back over the colours.
    panelChild<QComboBox>("IntensityBox")->setCurrentIndex(1); // red
    waitForPreview();
    drag({{20, 2}, {20, 18}});
    // A level change after the stroke keeps it: the preview is made with it.
    panelChild<QComboBox>("IntensityBox")->setCurrentIndex(2); // green
    waitForPreview();
    // Pixel (20, 10) lies in the bar, which is bright in green (180 against 20). It can be black
    // here only if the stroke went into the new preview.
    EXPECT_EQ(doc().display().pixel(20, 10), Black);
    count();
    EXPECT_EQ(dialogs.informations.value(1), QStringLiteral("Quantity of cells is 2"));

    thresholdAction()->setChecked(false);
    EXPECT_FALSE(doc().threshold());
    // The expected display is rebuilt from the untouched source: first the frame, then the stroke
    // in rows 2 to 17. A leftover of the preview or of the count's colours would show as a
    // difference.
    Picture withLine = picture;
    frameWorkPicture(withLine, 40, 20);
    for (int y = 2; y < 18; ++y) // the drag's end pixel is not drawn
        withLine.setPixel(20, y, Black);
    EXPECT_TRUE(samePixels(doc().display(), withLine));
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
    count();
    EXPECT_EQ(dialogs.informations.value(2), QStringLiteral("Quantity of cells is 0"))
        << "without a threshold only pure white counts";
}

TEST_F(ThresholdWindowTest, PagesAreChosenAndCountedOnTheirOwn)
{
    const std::string path = fixture("pages.tif");
    // Page answers count from 0, so 1 is the second of the two pages. It is queued before opening
    // because the question comes up during the Open command.
    dialogs.pageAnswers << 1;
    openPath(path);
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_EQ(dialogs.pageQuestions, QStringList{QStringLiteral("%1:2").arg(QString::fromStdString(path))});
    EXPECT_EQ(doc().Page(), 1);
    thresholdOn();
    count();
    EXPECT_EQ(dialogs.informations.value(0),
              QStringLiteral("Quantity of cells is %1").arg(expected.at("pages.tif#1").cells));

    // Cancelling the page question opens nothing.
    openPath(fixture("blobs16.png"));
    // The only page answer was used up by the first opening, so choosePage() now returns -1, which
    // is a cancel.
    openPath(path);
    EXPECT_EQ(doc().PictureFileName(), fixture("blobs16.png"));
}

TEST_F(ThresholdWindowTest, ReadoutAddsTheSampleOfDeepGreyPictures)
{
    openPath(fixture("blobs16.png"));
    // row(10)[12] takes y first, while the hover point below is x first: both mean column 12, row
    // 10.
    const std::uint16_t sample = doc().samples()->row(10)[12];
    hover({12, 10});
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("  Sample: %1").arg(sample)))
        << form->windowTitle().toStdString();

    open(Picture(10, 10, rgb(1, 2, 3)), "plain.bmp");
    hover({3, 3});
    // Colours are 0x00BBGGRR, so rgb(1, 2, 3) reads 0x030201, shown without its leading zero. The
    // exact match also proves that no sample is added for a plain picture.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Isletrix Position: 3;3  Color: 0x30201"));
}

TEST_F(ThresholdWindowTest, AnySizeLetsSearchCountPastTheLimit)
{
    // No threshold is on and only pure white counts, so the single cell found at the end is the
    // picture's white default fill.
    open(Picture(801, 600), "big.bmp");
    count();
    EXPECT_EQ(dialogs.informations.value(0), QStringLiteral("Extention of picture is to big"));
    QAction* anySize = form->findChild<QAction*>(QStringLiteral("AnySize1"));
    ASSERT_FALSE(anySize->isChecked()) << "off at every start";
    anySize->setChecked(true);
    count();
    EXPECT_EQ(dialogs.informations.value(1), QStringLiteral("Quantity of cells is 1"));
}

TEST_F(ThresholdWindowTest, SaveWritesPngByName)
{
    openPath(fixture("blobs16.png"));
    thresholdOn();
    // Counting first puts the cell colours on the display, so the file is compared with a coloured
    // picture, not just a black and white preview.
    count();
    dialogs.saveAnswers << QString::fromStdString(folder.path("out.PNG"));
    form->findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    const Raster written = readRaster(folder.path("out.PNG"));
    EXPECT_TRUE(samePixels(toPicture(written), doc().display()));
}

} // namespace

TEST(ShownLevels, DeepPicturesShowTheirDarkestToBrightestLevelPresent)
{
    // Builds a histogram of the given size with 3 samples at each level present and 0 elsewhere. A
    // level listed must be below the size, as h[level] is not checked.
    const auto histogram = [](std::size_t levels, std::vector<std::size_t> present) {
        std::vector<std::uint64_t> h(levels, 0);
        for (std::size_t level : present)
            h[level] += 3;
        return h;
    };
    struct Case {
        const char* what;
        std::vector<std::uint64_t> histogram;
        int bits;
        std::uint32_t first, last;
    };
    // With more than 8 bits the span runs from the first to the last level present, so 100, 700
    // and 4095 give 100 to 4095. An empty histogram falls back to the full range, 0 to 1023 for 10
    // bits.
    const Case cases[] = {
        {"8 bits: every level, whatever is present", histogram(256, {40, 90}), 8, 0, 255},
        {"1 bit", histogram(2, {1}), 1, 0, 1},
        {"0-255 in a 16-bit file", histogram(65536, {0, 255}), 16, 0, 255},
        {"a 12-bit camera in a 16-bit file", histogram(65536, {100, 700, 4095}), 16, 100, 4095},
        {"12 bits", histogram(4096, {7, 3000}), 12, 7, 3000},
        {"one level only", histogram(65536, {5000}), 16, 5000, 5000},
        {"nothing at all", histogram(1024, {}), 10, 0, 1023},
    };
    for (const Case& c : cases) {
        const LevelSpan span = shownLevels(c.histogram, c.bits);
        EXPECT_EQ(span.first, c.first) << c.what;
        EXPECT_EQ(span.last, c.last) << c.what;
    }
}

TEST_F(ThresholdWindowTest, TheHistogramAndSliderSpanADeepPicturesLevels)
{
    openPath(fixture("blobs16.png"));
    thresholdOn();
    std::uint32_t darkest = 65535, brightest = 0;
    // The two start at opposite ends of the 16-bit range, so the first sample already replaces
    // both unless it equals one of them.
    for (std::uint16_t s : doc().samples()->samples) {
        darkest = std::min<std::uint32_t>(darkest, s);
        brightest = std::max<std::uint32_t>(brightest, s);
    }
    const auto* plot = form->thresholdPanel().findChild<HistogramPlot*>();
    EXPECT_EQ(plot->firstLevel(), darkest);
    EXPECT_EQ(plot->lastLevel(), brightest);
    // Every sample in a bar, at most 256 bars.
    std::uint64_t total = 0;
    for (std::uint64_t bar : plot->bars())
        total += bar;
    // Bars may each gather several levels, but their sum must still be the number of samples: a
    // level lost at either end of the span would make it smaller.
    EXPECT_EQ(total, doc().samples()->samples.size());
    EXPECT_LE(plot->bars().size(), 256u);

    auto* slider = panelChild<QSlider>("LevelSlider");
    EXPECT_EQ(slider->minimum(), int(darkest));
    EXPECT_EQ(slider->maximum(), int(brightest));
    // The spin box still takes any level of the file.
    auto* spin = panelChild<QSpinBox>("LevelSpin");
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 65535);
    panelChild<QCheckBox>("AutomaticLevel")->setChecked(false);
    // The slider can't go down to 100. The level must still be 100, so the slider's own limit must
    // not be written back to the spin box.
    spin->setValue(100);
    EXPECT_EQ(form->thresholdPanel().level(), 100u) << "a level below the slider's span";
    // The other direction: moving the slider sets the spin box.
    slider->setValue(int(darkest) + 10);
    EXPECT_EQ(spin->value(), int(darkest) + 10);
}
