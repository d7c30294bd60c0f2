#include "file_dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString Pictures = QStringLiteral("Pictures (*.bmp *.png *.tif *.tiff *.jpg *.jpeg)");

} // namespace

QString fileDialogFilters(FileDialog dialog)
{
    switch (dialog) {
    case FileDialog::Open:
        // BMP first, as it always was; then every picture Isletrix reads.
        return QStringLiteral("BMP (*.bmp);;") + Pictures
               + QStringLiteral(";;PNG (*.png);;TIFF (*.tif *.tiff);;JPEG (*.jpg *.jpeg)");
    case FileDialog::Save:
        return QStringLiteral("BMP (*.bmp);;PNG (*.png)");
    case FileDialog::OpenLines:
    case FileDialog::SaveLines:
        // Lines are written as BMP; any picture of black lines on white reads.
        return QStringLiteral("BMP (*.bmp);;") + Pictures;
    case FileDialog::ExportCells:
        return QStringLiteral("CSV (*.csv)");
    }
    return {};
}

QString selectedFileDialogFilter(FileDialog dialog)
{
    // A micrograph is as likely a TIFF as a BMP.
    if (dialog == FileDialog::Open)
        return Pictures;
    return fileDialogFilters(dialog).section(QStringLiteral(";;"), 0, 0);
}

void FileDialogMemory::remember(FileDialog dialog, const QString& path)
{
    last_[std::size_t(dialog)] = path;
}

QString FileDialogMemory::startPath(FileDialog dialog) const
{
    const QString& own = last_[std::size_t(dialog)];
    if (!own.isEmpty())
        return own;
    const QString& picture = last_[std::size_t(FileDialog::Open)];
    if (!picture.isEmpty())
        return QFileInfo(picture).absolutePath();
    return QDir::currentPath();
}
