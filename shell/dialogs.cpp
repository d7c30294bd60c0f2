/*
 * Answers the window's requests with modal Qt dialogs, so each call blocks until the user closes
 * the box. The file requests go through getOpen and getSave, which take the starting place from
 * the dialog memory and the filters from the file dialog helpers. Choosing a path does not record
 * it; the memory changes only when fileUsed is called.
 */
#include "dialogs.h"

#include "about.h"
#include "url_opener.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

QString QtDialogs::getOpen(QWidget* parent, FileDialog dialog, const QString& title)
{
    QString filter = selectedFileDialogFilter(dialog);
    return QFileDialog::getOpenFileName(parent, title, memory_.startPath(dialog), fileDialogFilters(dialog),
                                        &filter);
}

QString QtDialogs::getSave(QWidget* parent, FileDialog dialog, const QString& title, bool confirmOverwrite,
                          const QString& proposed)
{
    const QString start = proposed.isEmpty() ? memory_.startPath(dialog) : proposed;
    // The filter follows the extension of the starting name, so a proposed "a-counted.png" selects
    // PNG. The dialog then overwrites this variable with the filter the user picked.
    QString filter = fileDialogFilterFor(dialog, start);
    const QString path = QFileDialog::getSaveFileName(
        parent, title, start, fileDialogFilters(dialog), &filter,
        confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
    // Only the coloured picture's name is completed; paths of lines and CSV files come back as the
    // dialog gave them. A cancelled dialog's empty path stays empty.
    return dialog == FileDialog::Save ? withFilterExtension(path, filter) : path;
}

QString QtDialogs::getOpenPath(QWidget* parent)
{
    return getOpen(parent, FileDialog::Open, QStringLiteral("Open"));
}

QString QtDialogs::getSavePath(QWidget* parent, const QString& proposed)
{
    // Replacing a file needs no confirmation.
    return getSave(parent, FileDialog::Save, QStringLiteral("Save"), false, proposed);
}

QString QtDialogs::getOpenLinesPath(QWidget* parent)
{
    return getOpen(parent, FileDialog::OpenLines, QStringLiteral("Open lines"));
}

QString QtDialogs::getSaveLinesPath(QWidget* parent)
{
    return getSave(parent, FileDialog::SaveLines, QStringLiteral("Save lines"), false);
}

QString QtDialogs::getExportCsvPath(QWidget* parent)
{
    // The file dialog asks before replacing a table.
    return getSave(parent, FileDialog::ExportCells, QStringLiteral("Export cells"), true);
}

void QtDialogs::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QStringLiteral("Information"), text);
}

bool QtDialogs::confirm(QWidget* parent, const QString& text, const QString& accept)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text, QMessageBox::Cancel, parent);
    QPushButton* chosen = box.addButton(accept, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // Comparing the button itself makes Cancel, Escape and closing the box all count as a refusal.
    return box.clickedButton() == chosen;
}

void QtDialogs::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
}

int QtDialogs::choosePage(QWidget* parent, const QString& path, int pages)
{
    bool ok = false;
    const int page = QInputDialog::getInt(
        parent, QStringLiteral("Page"),
        QStringLiteral("%1 holds %2 pictures. Open page:").arg(QFileInfo(path).fileName()).arg(pages), 1, 1,
        pages, 1, &ok);
    // Pages are shown from 1 but returned from 0, so choosing page 3 gives 2.
    return ok ? page - 1 : -1;
}

void QtDialogs::showAbout(QWidget* parent)
{
    // The opener is declared first so that it is destroyed after the box that was given it.
    DesktopUrlOpener opener;
    TForm2 box(opener, parent);
    box.exec();
}
