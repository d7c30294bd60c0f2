#include "dialogs.h"

#include "about.h"
#include "url_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// BMP first, as it always was; then every picture Isletrix reads.
const QString OpenFilters = QStringLiteral(
    "BMP (*.bmp);;Pictures (*.bmp *.png *.tif *.tiff *.jpg *.jpeg);;PNG (*.png);;TIFF (*.tif *.tiff);;"
    "JPEG (*.jpg *.jpeg)");
const QString SaveFilters = QStringLiteral("BMP (*.bmp);;PNG (*.png)");
// Lines are written as BMP; any picture of black lines on white reads.
const QString LinesFilters = QStringLiteral("BMP (*.bmp);;Pictures (*.bmp *.png *.tif *.tiff *.jpg *.jpeg)");

QString startPath(const QString& last)
{
    return last.isEmpty() ? QDir::currentPath() : last;
}

} // namespace

QString QtDialogs::getOpenPath(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), startPath(lastOpenPath_), OpenFilters);
}

QString QtDialogs::getSavePath(QWidget* parent)
{
    // The window adds ".bmp" to a name without extension, and replacing a
    // file needs no confirmation.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save"), startPath(lastSavePath_), SaveFilters,
                                        nullptr, QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::getOpenLinesPath(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Open lines"),
                                                      startPath(lastLinesPath_), LinesFilters);
    if (!path.isEmpty())
        lastLinesPath_ = path;
    return path;
}

QString QtDialogs::getSaveLinesPath(QWidget* parent)
{
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save lines"),
                                                      startPath(lastLinesPath_), LinesFilters, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty())
        lastLinesPath_ = path;
    return path;
}

QString QtDialogs::getExportCsvPath(QWidget* parent)
{
    // The file dialog asks before replacing a table.
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export cells"),
                                                      startPath(lastCsvPath_), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        lastCsvPath_ = path;
    return path;
}

void QtDialogs::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QStringLiteral("Information"), text);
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
    return ok ? page - 1 : -1;
}

void QtDialogs::showAbout(QWidget* parent)
{
    DesktopUrlOpener opener;
    TForm2 box(opener, parent);
    box.exec();
}
