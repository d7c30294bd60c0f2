#pragma once

#include <QString>

#include <array>

// The file dialogs the window opens.
enum class FileDialog { Open, Save, OpenLines, SaveLines, ExportCells };

// The filters a dialog offers, separated by ";;", and the one selected at
// first.
QString fileDialogFilters(FileDialog dialog);
QString selectedFileDialogFilter(FileDialog dialog);
// The filter to select for a proposed name: the first whose patterns take
// its extension; the dialog's usual one otherwise.
QString fileDialogFilterFor(FileDialog dialog, const QString& name);
// A name typed without an extension Save writes (BMP or PNG) gets the
// chosen filter's: the filter decides the format, not a default.
QString withFilterExtension(const QString& path, const QString& filter);
// What Save proposes for the picture open: beside it, named after it and
// what the display shows ("counted", "preview"...), as PNG.
QString proposedSavePath(const QString& openedPicture, const QString& what);

// Where each dialog starts. Each remembers its own last file, so that a
// lines file is never offered for the coloured picture nor the other way
// round. Only files that worked are remembered, never a name that merely
// was chosen: a folder that failed may be one that cannot even be listed.
class FileDialogMemory {
public:
    void remember(FileDialog dialog, const QString& path);
    // The dialog's own last file; before it has one, the folder of the
    // picture opened last; before that, the current folder.
    QString startPath(FileDialog dialog) const;

private:
    std::array<QString, 5> last_;
};
