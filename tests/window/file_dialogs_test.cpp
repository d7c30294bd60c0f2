// Each file dialog remembers its own file: saving lines never makes Save
// propose the lines file, and Open lines never proposes the picture.
#include "five_cells.h"
#include "window_fixture.h"

#include "shell/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <functional>

using namespace isletrix;

namespace {

// Where a real file dialog started and what it offered.
struct DialogShown {
    QString folder;
    QStringList selected; // file names selected at the start
    QString filter;
    QStringList filters;
};

// Runs a QtDialogs call, looks at the file dialog it opens and cancels it.
DialogShown peekAndCancel(const std::function<QString()>& call)
{
    DialogShown shown;
    bool seen = false;
    // The function holds itself by reference so that it can schedule itself again, every 10 ms,
    // until a file dialog is the active modal widget.
    std::function<void()> look = [&] {
        // The cast gives null both when no modal widget is up yet and when it is some other kind
        // of widget, and in both cases the look is repeated.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, look);
            return;
        }
        shown.folder = QDir(dialog->directory()).absolutePath();
        // With nothing selected, Qt may report the current folder as the selected file. Existing
        // folders are dropped here, while a name that does not exist yet is kept, since a proposed
        // file such as dna-49-counted.png is not on disk.
        for (const QString& file : dialog->selectedFiles())
            if (QFileInfo(file).isFile() || !QFileInfo(file).exists())
                shown.selected << QFileInfo(file).fileName();
        shown.filter = dialog->selectedNameFilter();
        shown.filters = dialog->nameFilters();
        seen = true;
        // Cancelling ends the dialog's own event loop, and only then does the call under test
        // return.
        dialog->reject();
    };
    // Scheduled before the call, because the call blocks until the dialog closes. The timer fires
    // inside the dialog's event loop.
    QTimer::singleShot(0, look);
    EXPECT_TRUE(call().isEmpty()) << "cancelled";
    // An empty path would also come back if no dialog had opened at all, so this checks that one
    // was really looked at.
    EXPECT_TRUE(seen);
    return shown;
}

TEST(FileDialogs, EachDialogStartsFromItsOwnFile)
{
    // The picture and the lines file lie in different folders, so a dialog that starts from the
    // wrong one shows it by its folder.
    PictureFolder pictures;
    PictureFolder lines;
    const QString picture = QString::fromStdString(pictures.write("cells.bmp", fiveCells()));
    const QString linesFile = QString::fromStdString(lines.write("mylines.bmp", fiveCells()));
    const QString picturesFolder = QFileInfo(picture).absolutePath();

    QtDialogs dialogs;
    // Nothing used yet: the current folder.
    EXPECT_EQ(peekAndCancel([&] { return dialogs.getOpenPath(nullptr); }).folder, QDir::currentPath());

    // Only Open and Save lines are given a file. The other dialogs have none of their own, and the
    // cases below expect them to start in the picture's folder with nothing selected.
    dialogs.fileUsed(FileDialog::Open, picture);
    dialogs.fileUsed(FileDialog::SaveLines, linesFile);

    const DialogShown open = peekAndCancel([&] { return dialogs.getOpenPath(nullptr); });
    EXPECT_EQ(open.folder, picturesFolder);
    EXPECT_EQ(open.selected, QStringList{"cells.bmp"});
    EXPECT_EQ(open.filter, "Pictures (*.bmp *.png *.tif *.tiff *.jpg *.jpeg)") << "TIFFs in sight";
    // value(0) gives an empty string for an empty list, so a dialog without filters fails the
    // check instead of reading past the end.
    EXPECT_EQ(open.filters.value(0), "BMP (*.bmp)") << "BMP still its own entry, first";

    struct Case {
        const char* what;
        std::function<QString()> call;
        QString folder;
        QStringList selected;
    };
    const Case cases[] = {
        {"Save: the picture's folder, not the lines file",
         [&] { return dialogs.getSavePath(nullptr, {}); }, picturesFolder, {}},
        {"Open lines: the picture's folder, not the picture",
         [&] { return dialogs.getOpenLinesPath(nullptr); }, picturesFolder, {}},
        {"Save lines: its own file", [&] { return dialogs.getSaveLinesPath(nullptr); },
         QFileInfo(linesFile).absolutePath(), {"mylines.bmp"}},
        {"Export CSV: the picture's folder", [&] { return dialogs.getExportCsvPath(nullptr); }, picturesFolder, {}},
    };
    for (const Case& c : cases) {
        const DialogShown shown = peekAndCancel(c.call);
        EXPECT_EQ(shown.folder, c.folder) << c.what;
        EXPECT_EQ(shown.selected, c.selected) << c.what;
    }
}

TEST(FileDialogs, SaveStartsFromTheProposedNameWithItsFilter)
{
    PictureFolder pictures;
    const QString picture = QString::fromStdString(pictures.write("dna-49.bmp", fiveCells()));
    const QString folder = QFileInfo(picture).absolutePath();
    QtDialogs dialogs;
    dialogs.fileUsed(FileDialog::Open, picture);
    // A result saved earlier from another picture, in the same folder but as a BMP. If it were
    // still followed, both the selected name and the filter below would differ.
    dialogs.fileUsed(FileDialog::Save, QDir(folder).filePath("dna-41-split.bmp"));

    // The proposed path is built from the picture's name and the word given: dna-49.bmp with
    // "counted" becomes dna-49-counted.png, and the PNG filter follows from that extension.
    const DialogShown shown =
        peekAndCancel([&] { return dialogs.getSavePath(nullptr, proposedSavePath(picture, "counted")); });
    EXPECT_EQ(shown.folder, folder);
    EXPECT_EQ(shown.selected, QStringList{"dna-49-counted.png"}) << "never the last picture's result";
    EXPECT_EQ(shown.filter, "PNG (*.png)");
}

TEST(FileDialogs, TheChosenFilterGivesANameWithoutExtensionItsFormat)
{
    struct Case {
        const char* typed;
        const char* filter;
        const char* written;
    };
    // The filter's extension is added only when the name does not already end in a picture
    // extension, whatever its case. An empty name stays empty, so that a cancelled dialog can
    // still be told from a chosen file.
    const Case cases[] = {
        {"/d/counted", "PNG (*.png)", "/d/counted.png"},
        {"/d/counted", "BMP (*.bmp)", "/d/counted.bmp"},
        {"/d/dna-49.v2", "PNG (*.png)", "/d/dna-49.v2.png"}, // no picture extension
        {"/d/mine.bmp", "PNG (*.png)", "/d/mine.bmp"},       // typed: the name decides
        {"/d/mine.PNG", "BMP (*.bmp)", "/d/mine.PNG"},
        {"", "PNG (*.png)", ""},                             // cancelled
    };
    for (const Case& c : cases)
        EXPECT_EQ(withFilterExtension(c.typed, c.filter), c.written) << c.typed << " with " << c.filter;
}

TEST_F(WindowTest, EachFileIsRememberedForTheDialogItWasChosenIn)
{
    open(fiveCells());
    const QString linesFile = QString::fromStdString(folder.path("mylines.bmp"));
    // Each answer is queued before its command is triggered, because the command asks for the path
    // while it runs.
    dialogs.saveLinesAnswers << linesFile;
    child<QAction>("SaveLines1")->trigger();
    // Opens the file the step before has just written, so saving the lines has to come first.
    dialogs.openLinesAnswers << linesFile;
    child<QAction>("OpenLines1")->trigger();
    count();
    const QString csv = QString::fromStdString(folder.path("cells.csv"));
    dialogs.exportCsvAnswers << csv;
    form->exportCells();
    const QString saved = QString::fromStdString(folder.path("coloured.bmp"));
    dialogs.saveAnswers << saved;
    child<QAction>("Save1")->trigger();
    // Checked before the lists are compared, so that a file that could not be written or read is
    // reported with its own message.
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();

    // The comparison includes the order, so this list has to follow the commands above. The lines
    // file appears twice, once for each dialog it was chosen in.
    const QList<QPair<FileDialog, QString>> expected = {
        {FileDialog::Open, QString::fromStdString(folder.path("picture.bmp"))},
        {FileDialog::SaveLines, linesFile},
        {FileDialog::OpenLines, linesFile},
        {FileDialog::ExportCells, csv},
        {FileDialog::Save, saved},
    };
    EXPECT_EQ(dialogs.used, expected);
    EXPECT_EQ(dialogs.saved, QStringList{saved}) << "the lines file is no picture Save offers";
}

} // namespace
