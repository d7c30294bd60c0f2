// A stack's planes in the window: the Plane bar offered only where the
// picture has channels, z planes or time points, the plane chosen shown,
// previewed and counted, the status bar saying which, and the lines kept.
#include "stack_tiff.h"
#include "window_fixture.h"

#include "shell/plane_chooser.h"

#include "analysis/files/file_error.h"
#include "analysis/stack/plane_choice.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

using namespace isletrix;

namespace {

// Drives the main window with small TIFF files written for each test, and checks that the plane
// chosen in the Plane bar is the one shown, described and counted. Planes carry known numbers of
// white squares, so a wrong plane shows up both in its samples and in its cell count. The fixture
// writes a hyperstack and an OME file; a test opens one, changes a control, waits for the read,
// the preview and the live count to finish, and then compares the window with the planes written
// and with the core's own reading. The last test does without the window and asks the document
// itself to refuse a plane.
constexpr int Width = 50;
constexpr int Height = 32;

// Grey planes of white 5 x 5 squares on black, square k at the k-th place
// of a grid 9 pixels apart: Search counts one cell a square.
std::vector<std::uint8_t> squares(const std::vector<int>& at)
{
    // Starts black, so an empty list gives a plane without cells.
    std::vector<std::uint8_t> plane(std::size_t(Width * Height), 0);
    // Square 7 is column 2, row 1: x 22 to 26, y 13 to 17. The height leaves room for three rows
    // of five, so k must stay below 15; square 15 would start at y = 31 and run past the end of
    // the data.
    for (const int k : at)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                plane[std::size_t((4 + 9 * (k / 5) + y) * Width + 4 + 9 * (k % 5) + x)] = 255;
    return plane;
}
// Squares 0..count-1.
std::vector<std::uint8_t> firstSquares(int count)
{
    std::vector<int> at;
    for (int k = 0; k < count; ++k)
        at.push_back(k);
    return squares(at);
}

TiffPage greyPage(std::vector<std::uint8_t> data)
{
    // The third value is the samples per pixel, the fourth the colour flag.
    return {Width, Height, 1, false, std::move(data)};
}

// Pages of several samples, interleaved from one plane each.
TiffPage samplesPage(const std::vector<std::vector<std::uint8_t>>& planes)
{
    // Needs at least one plane, and all of them of one length, since the first sets how many
    // pixels are written.
    TiffPage page{Width, Height, int(planes.size()), false, {}};
    // Pixels outside, planes inside: two planes a and b come out as a0 b0 a1 b1.
    for (std::size_t i = 0; i < planes.front().size(); ++i)
        for (const auto& plane : planes)
            page.data.push_back(plane[i]);
    return page;
}

TiffPage colourPage(const std::vector<std::uint8_t>& grey)
{
    // Three equal samples, so the colour flag is all that sets this page apart from one with three
    // channels.
    TiffPage page = samplesPage({grey, grey, grey});
    page.colour = true;
    return page;
}

// The hyperstack: channel c, z plane z holds squares z, z + 5, ... one per
// channel up to c, so a plane has c + 1 cells and the maximum over z three
// times as many.
std::vector<std::uint8_t> hyperstackPlane(int c, int z)
{
    // Channel 1, z 2 holds squares 2 and 7. Over the three z planes channel 1 has 0, 1, 2, 5, 6
    // and 7, six cells in the maximum.
    std::vector<int> at;
    for (int k = 0; k <= c; ++k)
        at.push_back(z + 5 * k);
    return squares(at);
}

// The OME file: plane p (channel fastest, then time) holds p + 1 squares.
constexpr int OmeChannels = 3;
// In channel order, so a name's place gives its channel index: GFP is 2, and at the second time
// point its plane is 2 + 3 x 1 = 5, with six squares.
const std::vector<std::string> OmeNames{"Phase", "DAPI", "GFP"};

// The samples of a grey raster as bytes, to compare with what was written.
std::vector<std::uint8_t> bytesOf(const Raster& raster)
{
    // Each sample is narrowed to a byte, which loses nothing for the 8-bit planes written here.
    return std::vector<std::uint8_t>(raster.samples.begin(), raster.samples.end());
}

class PlaneWindowTest : public WindowTest {
protected:
    PlaneWindowTest()
    {
        std::vector<TiffPage> pages;
        // Pages must come with the channel changing fastest, as the description's 2 channels, 3 z
        // planes and 1 time point are read: page 3 is channel 1 of z 1, counting from 0.
        for (int z = 0; z < 3; ++z)
            for (int c = 0; c < 2; ++c)
                pages.push_back(greyPage(hyperstackPlane(c, z)));
        hyperstack = folder.path("hyperstack.tif");
        writeTiff(hyperstack, pages, imageJDescription(2, 3, 1));

        pages.clear();
        // Two time points of three channels, p running from 0 to 5.
        for (int p = 0; p < OmeChannels * 2; ++p)
            pages.push_back(greyPage(firstSquares(p + 1)));
        ome = folder.path("named.ome.tif");
        writeTiff(ome, pages, omeDescription(Width, Height, OmeChannels, 1, 2, OmeNames));
    }

    QToolBar* planeBar() const { return child<QToolBar>("PlaneBar"); }
    QComboBox* channelBox() const { return child<QComboBox>("ChannelBox"); }
    QSpinBox* zSpin() const { return child<QSpinBox>("ZSpin"); }
    QCheckBox* maxProjection() const { return child<QCheckBox>("MaxProjection"); }
    QSpinBox* timeSpin() const { return child<QSpinBox>("TimeSpin"); }
    QLabel* planePanel() const { return child<QLabel>("PlanePanel"); }
    QString liveText() const { return child<QLabel>("LiveCountPanel")->text(); }

    // The plane chosen read and shown, its preview and live count made.
    void waitForPlane()
    {
        // A new plane sets off a preview and a live count after it is read, so all three have to
        // be idle; waiting for the read alone could leave the old preview or count on show.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form->planePending() && !form->previewPending() && !form->liveCountPending(); }));
        QCoreApplication::processEvents();
    }
    // Runs a whole Search on the plane now shown and gives its number of cells.
    std::int64_t searchCount()
    {
        count();
        return form->search().CellCount();
    }
    // The plane the core reads for a request, by its own path.
    Raster coreRead(const std::string& path, const PlaneRequest& request) const
    {
        return readRequestedPlane(path, request).raster;
    }
    // Needs an open picture, as the samples are dereferenced.
    std::vector<std::uint8_t> shownBytes() const { return bytesOf(*doc().samples()); }

    std::string hyperstack;
    std::string ome;
};

TEST_F(PlaneWindowTest, OffersOnlyTheChoicesAPictureHas)
{
    writeTiff(folder.path("samples.tif"), {samplesPage({firstSquares(1), firstSquares(2)})});
    writeTiff(folder.path("zstack.tif"), {greyPage(firstSquares(1)), greyPage(firstSquares(2)), greyPage(firstSquares(3))},
              imageJDescription(1, 3, 1));
    writeTiff(folder.path("colourz.tif"), {colourPage(firstSquares(1)), colourPage(firstSquares(2))},
              imageJDescription(1, 2, 1));
    writeTiff(folder.path("samplepages.tif"), {samplesPage({firstSquares(1), firstSquares(2)}),
                                               samplesPage({firstSquares(3), firstSquares(4)})});
    writeTiff(folder.path("grey.tif"), {greyPage(firstSquares(2))});
    writeTiff(folder.path("colour.tif"), {colourPage(firstSquares(2))});
    folder.write("picture.bmp", Picture(Width, Height));

    // One window opens all these files in turn, so each case also checks that nothing is left over
    // from the file before it.
    struct Case {
        std::string file;
        // Counted from 0: the answer 1 is what the status bar calls page 2.
        std::optional<int> page; // the answer when a page is asked for
        QStringList channels;    // empty: no channel box
        int zPlanes;             // 0: no z controls
        int timePoints;          // 0: no time control
        QString status;          // empty: no plane panel
        std::vector<std::uint8_t> shown; // the first plane's samples (grey pictures)
    };
    const Case cases[] = {
        {"hyperstack.tif", {}, {"1", "2"}, 3, 0, "channel 1 of 2, z 1 of 3", hyperstackPlane(0, 0)},
        {"grey.tif", {}, {}, 0, 0, "", firstSquares(2)},
        {"named.ome.tif", {}, {"1 Phase", "2 DAPI", "3 GFP"}, 0, 2, "channel 1 of 3 (Phase), time 1 of 2",
         firstSquares(1)},
        {"picture.bmp", {}, {}, 0, 0, "", {}},
        {"samples.tif", {}, {"1", "2"}, 0, 0, "channel 1 of 2", firstSquares(1)},
        {"colour.tif", {}, {}, 0, 0, "", {}},
        {"zstack.tif", {}, {}, 3, 0, "z 1 of 3", firstSquares(1)},
        {ISLETRIX_TEST_DATA_DIR "/window/pages.tif", 1, {}, 0, 0, "", {}},
        {"colourz.tif", {}, {}, 2, 0, "z 1 of 2", {}},
        {"samplepages.tif", 1, {"1", "2"}, 0, 0, "page 2 of 2, channel 1 of 2", firstSquares(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The test data folder is an absolute path; the other names lie in the temporary folder.
        const std::string path = c.file.front() == '/' ? c.file : folder.path(c.file);
        // Queued before the open, which is when the question is put.
        if (c.page)
            dialogs.pageAnswers << *c.page;
        // Questions from earlier files would spoil the count below.
        dialogs.pageQuestions.clear();
        openPath(path);
        ASSERT_EQ(doc().PictureFileName(), path);
        EXPECT_EQ(dialogs.pageQuestions.size(), c.page ? 1 : 0) << "only plain pages are asked for";

        const bool offered = !c.channels.isEmpty() || c.zPlanes || c.timePoints;
        // Asks whether the bar would show within the form, so the answer does not hang on the form
        // itself being on screen.
        EXPECT_EQ(planeBar()->isVisibleTo(form.get()), offered);
        EXPECT_EQ(channelBox()->isVisibleTo(form.get()), !c.channels.isEmpty());
        QStringList entries;
        for (int i = 0; i < channelBox()->count(); ++i)
            entries << channelBox()->itemText(i);
        // Compared for files without channels too: the hidden box must have been emptied.
        EXPECT_EQ(entries, c.channels);
        EXPECT_EQ(zSpin()->isVisibleTo(form.get()), c.zPlanes > 0);
        EXPECT_EQ(maxProjection()->isVisibleTo(form.get()), c.zPlanes > 0);
        if (c.zPlanes) {
            // The control counts from 1, so its maximum is the number of planes.
            EXPECT_EQ(zSpin()->maximum(), c.zPlanes);
            EXPECT_EQ(zSpin()->value(), 1);
            EXPECT_FALSE(maxProjection()->isChecked());
        }
        EXPECT_EQ(timeSpin()->isVisibleTo(form.get()), c.timePoints > 0);
        if (c.timePoints) {
            EXPECT_EQ(timeSpin()->maximum(), c.timePoints);
        }
        EXPECT_EQ(planePanel()->text(), c.status);
        EXPECT_EQ(planePanel()->isVisibleTo(form.get()), !c.status.isEmpty());
        // Colour pictures and the one from the data folder leave this empty, as their samples are
        // not grey planes written here.
        if (!c.shown.empty()) {
            EXPECT_EQ(shownBytes(), c.shown);
        }
    }
}

TEST_F(PlaneWindowTest, ChosenChannelAndTimeAreShownAndCounted)
{
    openPath(ome);
    // The file opens on its first plane, which holds one square.
    EXPECT_EQ(searchCount(), 1);

    // Each step: what the user does, the same plane asked of the core by
    // name, and the plane written there (p + 1 squares).
    struct Step {
        const char* what;
        std::function<void()> choose;
        // Asks by name in either case, "dapi" or "DAPI", and counts time from 0 where the window's
        // control counts from 1.
        PlaneRequest core;
        int plane;
        QString status;
    };
    const auto request = [](const char* channel, int time) {
        PlaneRequest r;
        r.channel = channel;
        r.time = time;
        return r;
    };
    // The steps build on each other: each moves one control and the other keeps its value. The
    // third goes to channel 3 while time stays at 2, so the plane is 2 + 3 x 1 = 5.
    const Step steps[] = {
        {"channel 2", [&] { channelBox()->setCurrentIndex(1); }, request("dapi", 0), 1,
         "channel 2 of 3 (DAPI), time 1 of 2"},
        {"time 2", [&] { timeSpin()->setValue(2); }, request("DAPI", 1), 4, "channel 2 of 3 (DAPI), time 2 of 2"},
        {"channel 3", [&] { channelBox()->setCurrentIndex(2); }, request("GFP", 1), 5,
         "channel 3 of 3 (GFP), time 2 of 2"},
        {"time 1", [&] { timeSpin()->setValue(1); }, request("gfp", 0), 2, "channel 3 of 3 (GFP), time 1 of 2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.choose();
        waitForPlane();
        // Checked against the plane written and then against the core's reading, so a mistake
        // shared by window and core still shows.
        EXPECT_EQ(shownBytes(), firstSquares(step.plane + 1));
        EXPECT_EQ(shownBytes(), bytesOf(coreRead(ome, step.core)));
        EXPECT_EQ(planePanel()->text(), step.status);
        // The view has to have been redrawn too, not just the document changed.
        EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
        EXPECT_EQ(searchCount(), step.plane + 1);
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(PlaneWindowTest, MaxProjectionShowsAndCountsTheBrightestOverZ)
{
    openPath(hyperstack);
    maxProjection()->setChecked(true);
    waitForPlane();
    EXPECT_FALSE(zSpin()->isEnabled()) << "one z plane or all of them";
    // The maximum worked out here from the planes written, starting from black.
    std::vector<std::uint8_t> brightest(std::size_t(Width * Height), 0);
    for (int z = 0; z < 3; ++z)
        std::ranges::transform(brightest, hyperstackPlane(0, z), brightest.begin(),
                               [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); });
    EXPECT_EQ(shownBytes(), brightest);
    // No channel is named, which asks for the first one.
    PlaneRequest core;
    core.zMaximum = true;
    EXPECT_EQ(shownBytes(), bytesOf(coreRead(hyperstack, core)));
    EXPECT_EQ(planePanel()->text(), "channel 1 of 2, z max of 3");
    // Channel 1 has one square in each z plane, at places 0, 1 and 2, and they do not touch.
    EXPECT_EQ(searchCount(), 3);

    // The maximum stays on for another channel.
    channelBox()->setCurrentIndex(1);
    waitForPlane();
    EXPECT_EQ(planePanel()->text(), "channel 2 of 2, z max of 3");
    EXPECT_EQ(searchCount(), 6);

    // Going back to single planes shows the z the control held before, with the channel kept.
    maxProjection()->setChecked(false);
    waitForPlane();
    EXPECT_TRUE(zSpin()->isEnabled());
    EXPECT_EQ(planePanel()->text(), "channel 2 of 2, z 1 of 3");
    EXPECT_EQ(shownBytes(), hyperstackPlane(1, 0));
}

TEST_F(PlaneWindowTest, KeysStepThroughZ)
{
    openPath(hyperstack);
    zSpin()->setFocus();
    QTest::keyClick(zSpin(), Qt::Key_Up);
    waitForPlane();
    EXPECT_EQ(planePanel()->text(), "channel 1 of 2, z 2 of 3");
    EXPECT_EQ(shownBytes(), hyperstackPlane(0, 1));
    // A spin box stops at its maximum, so from 2 this can reach no further than 3.
    QTest::keyClick(zSpin(), Qt::Key_PageUp);
    waitForPlane();
    EXPECT_EQ(shownBytes(), hyperstackPlane(0, 2));
    EXPECT_FALSE(zSpin()->toolTip().isEmpty());
}

TEST_F(PlaneWindowTest, ThresholdInForceAppliesToTheNewPlane)
{
    openPath(hyperstack);
    form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
    waitForPlane();
    // One square on channel 1, z 1; the next channel has two.
    EXPECT_EQ(liveText(), "1 cell");

    channelBox()->setCurrentIndex(1);
    waitForPlane();
    // The rule itself must outlast the plane change, not only the count made with it.
    ASSERT_TRUE(doc().threshold());
    EXPECT_EQ(liveText(), "2 cells");
    // The preview shows the new plane's cells white.
    int white = 0;
    // The outermost ring is left out of the tally; the squares start 4 pixels in, so no cell is
    // missed.
    for (int y = 1; y < Height - 1; ++y)
        for (int x = 1; x < Width - 1; ++x)
            white += doc().display().pixel(x, y) == White;
    EXPECT_EQ(white, 2 * 25);
    EXPECT_EQ(searchCount(), 2);
}

TEST_F(PlaneWindowTest, LinesSurviveAPlaneChange)
{
    openPath(hyperstack);
    // Down through squares 0 and 5 (x 4..8): each in two.
    drag({{6, 1}, {6, Height - 2}});
    // The line at x = 6 leaves two columns of square 0 on either side, x 4 to 5 and 7 to 8, which
    // count as two cells.
    EXPECT_EQ(searchCount(), 2) << "channel 1 has square 0 alone";
    // Copied before the change, to compare with afterwards.
    const Picture lines = doc().LinesBitmap();

    channelBox()->setCurrentIndex(1);
    waitForPlane();
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), lines));
    for (int y = 1; y < Height - 1; ++y)
        EXPECT_EQ(doc().display().pixel(6, y), Black) << y;
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
    // Channel 2 adds square 5, which the same line also cuts: two squares in two halves each.
    EXPECT_EQ(liveText(), "4 cells");
    EXPECT_EQ(searchCount(), 4);

    // The drag is still a step to take back, and under it is the new plane.
    form->findChild<QAction*>(QStringLiteral("Undo1"))->trigger();
    // Inside square 0, on the line's path; y = 15 below lies inside square 5, which spans 13 to
    // 17.
    EXPECT_EQ(doc().display().pixel(6, 6), White);
    EXPECT_EQ(doc().display().pixel(6, 15), White) << "square 5, only on channel 2";
    EXPECT_EQ(searchCount(), 2);
}

TEST_F(PlaneWindowTest, PlaneThatCannotBeReadLeavesThePictureShown)
{
    openPath(hyperstack);
    const std::vector<std::uint8_t> before = shownBytes();
    // The file cut short since it was opened.
    std::filesystem::resize_file(hyperstack, 200);
    channelBox()->setCurrentIndex(1);
    waitForPlane();
    // Stops the test here if there is no error, as front() needs one.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors.front().startsWith("Could not show the plane.")) << dialogs.errors.front().toStdString();
    EXPECT_EQ(shownBytes(), before);
    EXPECT_EQ(channelBox()->currentIndex(), 0) << "the controls show what is shown";
    EXPECT_EQ(planePanel()->text(), "channel 1 of 2, z 1 of 3");
}

TEST(PlaneDocument, PlaneOfAnotherSizeIsRefusedWithNothingChanged)
{
    PictureFolder folder;
    const std::string path = folder.path("small.tif");
    writeTiff(path, {greyPage(firstSquares(1))});
    PictureDocument document;
    document.open(path);
    document.setThreshold(ThresholdRule{});
    // Kept to check below that the document still holds this same raster.
    const auto samples = document.samples();
    PlaneRead other;
    // One column too wide, with the height unchanged.
    other.raster = greyRaster(Width + 1, Height, 8);
    PlaneRequest channel2;
    channel2.channel = "2";
    EXPECT_THROW(document.showPlane(channel2, std::move(other)), FileError);
    EXPECT_EQ(document.samples(), samples);
    // The refused request must not be recorded either: the channel stays unnamed, as it was on
    // opening.
    EXPECT_EQ(document.plane().channel, "");
    EXPECT_TRUE(document.threshold());
}

} // namespace
