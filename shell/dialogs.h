#pragma once

#include "file_dialogs.h"

#include <QString>

class QWidget;

// Every modal dialog the main window opens. A seam: widget tests script the
// answers instead of blocking on real dialogs.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen file, or an empty string when the user cancels.
    virtual QString getOpenPath(QWidget* parent) = 0;
    // Save starts from `proposed` (a name for the picture open) when given.
    virtual QString getSavePath(QWidget* parent, const QString& proposed) = 0;
    // The same for a lines file.
    virtual QString getOpenLinesPath(QWidget* parent) = 0;
    virtual QString getSaveLinesPath(QWidget* parent) = 0;
    // Where to write the table of cells as CSV.
    virtual QString getExportCsvPath(QWidget* parent) = 0;
    // An information box titled "Information" with one OK button.
    virtual void information(QWidget* parent, const QString& text) = 0;
    // A question with `accept` and Cancel, Cancel the default: whether the
    // user chose `accept`.
    virtual bool confirm(QWidget* parent, const QString& text, const QString& accept) = 0;
    // A critical box titled with the application's name.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // Which page of a file with several to open: from 0, or -1 when the
    // user cancels.
    virtual int choosePage(QWidget* parent, const QString& path, int pages) = 0;
    // The About box, modal.
    virtual void showAbout(QWidget* parent) = 0;
    // A file chosen in that dialog was opened or written: the dialog may
    // offer it next time.
    virtual void fileUsed(FileDialog dialog, const QString& path) = 0;
};

// The real dialogs. Each file dialog starts where FileDialogMemory says.
class QtDialogs final : public Dialogs {
public:
    QString getOpenPath(QWidget* parent) override;
    QString getSavePath(QWidget* parent, const QString& proposed) override;
    QString getOpenLinesPath(QWidget* parent) override;
    QString getSaveLinesPath(QWidget* parent) override;
    QString getExportCsvPath(QWidget* parent) override;
    void information(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text, const QString& accept) override;
    void error(QWidget* parent, const QString& text) override;
    void showAbout(QWidget* parent) override;
    int choosePage(QWidget* parent, const QString& path, int pages) override;
    void fileUsed(FileDialog dialog, const QString& path) override { memory_.remember(dialog, path); }

private:
    QString getOpen(QWidget* parent, FileDialog dialog, const QString& title);
    QString getSave(QWidget* parent, FileDialog dialog, const QString& title, bool confirmOverwrite,
                    const QString& proposed = {});

    FileDialogMemory memory_;
};
