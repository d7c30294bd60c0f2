// The document without a window: file names and saving.
#include "stack_tiff.h"
#include "window_fixture.h"

#include "editing/picture_document.h"
#include "editing/picture_file.h"
#include "editing/window_budget.h"

#include "analysis/files/bmp.h"

#include <QFile>

#include <csignal>
#include <sys/resource.h>

using namespace isletrix;

// Checks the picture document without a window: how a chosen name gains its extension, what a save
// writes, and which pictures are refused from their header alone. The save tests share a fixture
// whose constructor writes a small picture and opens it, so each starts with a loaded document and
// a folder to save into. Failures come back as exceptions, while saving with nothing open gives an
// empty result.
struct NameCase {
    const char* chosen;
    bool isBmp;
    const char* saved; // the name Save writes
};

TEST(PictureFileNames, ExtensionCheckAndSaveName)
{
    const NameCase cases[] = {
        {"a.bmp", true, "a.bmp"},
        {"A.BMP", true, "A.BMP"},
        {"dir/a.Bmp", true, "dir/a.Bmp"},
        {"a", false, "a.bmp"},
        {"dir.d/a", false, "dir.d/a.bmp"},
        {"a.png", false, "a.png"},
        {"a.bmp.txt", false, "a.bmp.txt"},
        {"a.bmpx", false, "a.bmpx"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(hasBmpExtension(c.chosen), c.isBmp) << c.chosen;
        EXPECT_EQ(withBmpExtension(c.chosen), c.saved) << c.chosen;
    }
}

class DocumentSave : public ::testing::Test {
protected:
    DocumentSave()
    {
        doc.open(folder.write("in.bmp", fromSketch({"....", "..r.", "...."})));
    }
    // A file that cannot be opened reads as empty, the same as a file of no bytes.
    QByteArray contents(const std::string& path) const
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    PictureFolder folder;
    PictureDocument doc;
};

TEST_F(DocumentSave, WritesTheDisplayAddingBmpToABareName)
{
    // The drag changes the display from what was opened, so the comparison below fails if the
    // input picture is written instead. Its end, y = 3, lies one row below the 3-row picture.
    doc.press({1, 0});
    doc.move({1, 3});
    const auto written = doc.save(folder.path("out"));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, folder.path("out.bmp"));
    EXPECT_TRUE(samePixels(readBmpFile(*written), doc.display()));
}

TEST_F(DocumentSave, NothingIsWrittenBeforeAPictureIsOpened)
{
    PictureDocument empty;
    EXPECT_FALSE(empty.save(folder.path("out.bmp")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.path("out.bmp"))));
}

TEST_F(DocumentSave, FailureNamesTheFile)
{
    const std::string target = folder.path("missing/out.bmp");
    try {
        doc.save(target);
        FAIL() << "saved into a missing folder";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
    }
}

// A write that fails half-way (here: the file size limit, like a full disk)
// must leave the existing file as it was.
TEST_F(DocumentSave, FailedWriteLeavesTheExistingFileUntouched)
{
    const std::string target = folder.write("old.bmp", Picture(2, 2, Black));
    const QByteArray before = contents(target);
    PictureDocument big;
    big.open(folder.write("big.bmp", Picture(200, 200)));

    rlimit saved{};
    // The limit holds for the whole process, so the old one is kept to put back.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised again. The 200 x 200 picture needs about
    // 120,000 bytes at 24 bits a pixel and runs past 4096 part-way.
    limited.rlim_cur = 4096;
    // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error that
    // save can throw.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_THROW(big.save(target), std::exception);
    // Put back before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(contents(target), before);
}

TEST(WindowBudget, APictureTooLargeForTheWindowIsToldFromItsHeader)
{
    PictureFolder folder;
    // A BMP is read as 8-bit RGB: 64 x 64 pixels of 24 bytes are 96 KB.
    const std::string small = folder.write("small.bmp", Picture(64, 64));
    const std::string huge = folder.path("huge.tif");
    // 900 million pixels, under the limit of 1073741824, so only memory decides.
    writeSparseBigTiff(huge, 30000, 30000);
    const std::string past = folder.path("past.tif");
    // 4.9 billion pixels, over that limit.
    writeSparseBigTiff(past, 70000, 70000);
    ASSERT_EQ(windowPictureBytes(64 * 64, 3), 96 * 1024);
    struct Case {
        const std::string* path;
        std::uint64_t available;
        std::optional<std::string> said;
    };
    const std::uint64_t plenty = std::uint64_t(1) << 50;
    const std::string missing = folder.path("missing.bmp");
    const std::string instead = " Count it with isletrix-count, which counts it in tiles.";
    // Exactly enough memory is enough: 96 KB needed with 96 KB free gives no message. The TIFF
    // sizes come to 20 bytes a pixel: 900,000,000 x 20 / 2^30 is 16.8 GB.
    const Case cases[] = {
        {&small, 96 * 1024, std::nullopt},
        {&small, 50 * 1024,
         small + " is 64 x 64 pixels: too large to open in the window (it would take about 96 KB, and 50 KB are "
                 "free)." + instead},
        {&huge, plenty, std::nullopt},
        {&huge, std::uint64_t(8) << 30,
         huge + " is 30000 x 30000 pixels: too large to open in the window (it would take about 16.8 GB, and 8 GB "
                "are free)." + instead},
        // Past the readers' limit, whatever memory is free.
        {&past, plenty,
         past + " is 70000 x 70000 pixels: too large to open in the window, which opens pictures of up to "
                "1073741824 pixels (it would take about 91.3 GB)." + instead},
        // The open itself says what is wrong with a file it cannot read.
        {&missing, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path + " " + std::to_string(c.available));
        EXPECT_EQ(tooLargeForWindow(*c.path, {}, c.available), c.said);
    }
}
