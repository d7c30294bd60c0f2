/*
 * Decides which filters, starting places and file names the file dialogs use. The filter strings
 * are the single source: the extension helpers parse their patterns, so a format added to a string
 * is also recognised when a name is matched or completed. FileDialogMemory keeps one path for each
 * dialog.
 */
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
    // The usual choice is the first filter in the list, for Save "BMP (*.bmp)".
    return fileDialogFilters(dialog).section(QStringLiteral(";;"), 0, 0);
}

namespace {

// The extensions in a filter's patterns: "PNG (*.png)" gives "png".
QStringList filterExtensions(const QString& filter)
{
    QStringList extensions;
    // Takes the text between the first opening bracket and the next closing one, so "TIFF (*.tif
    // *.tiff)" leaves "*.tif *.tiff".
    const QString patterns = filter.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (pattern.startsWith(QStringLiteral("*.")))
            extensions << pattern.mid(2).toLower();
    return extensions;
}

} // namespace

QString fileDialogFilterFor(FileDialog dialog, const QString& name)
{
    const QString extension = QFileInfo(name).suffix().toLower();
    if (!extension.isEmpty())
        for (const QString& filter : fileDialogFilters(dialog).split(QStringLiteral(";;")))
            if (filterExtensions(filter).contains(extension))
                return filter;
    return selectedFileDialogFilter(dialog);
}

QString withFilterExtension(const QString& path, const QString& filter)
{
    QStringList written;
    for (const QString& each : fileDialogFilters(FileDialog::Save).split(QStringLiteral(";;")))
        written << filterExtensions(each);
    const QStringList chosen = filterExtensions(filter);
    // With the PNG filter, "cells" becomes "cells.png" and "cells.tif" becomes "cells.tif.png",
    // since Save does not write TIFF. "cells.bmp" stays as typed, whatever the filter.
    if (path.isEmpty() || chosen.isEmpty() || written.contains(QFileInfo(path).suffix().toLower()))
        return path;
    return path + QLatin1Char('.') + chosen.constFirst();
}

QString proposedSavePath(const QString& openedPicture, const QString& what)
{
    if (openedPicture.isEmpty())
        return {};
    const QFileInfo opened(openedPicture);
    // Only the last extension is dropped: "a.b.tif" shown as "counted" gives "a.b-counted.png".
    return opened.absoluteDir().filePath(QStringLiteral("%1-%2.png").arg(opened.completeBaseName(), what));
}

void FileDialogMemory::remember(FileDialog dialog, const QString& path)
{
    // The enumerator is the index, so the array needs one place for each FileDialog value.
    last_[std::size_t(dialog)] = path;
}

QString FileDialogMemory::startPath(FileDialog dialog) const
{
    const QString& own = last_[std::size_t(dialog)];
    if (!own.isEmpty())
        return own;
    const QString& picture = last_[std::size_t(FileDialog::Open)];
    // Only the folder is taken, so the opened picture's own name is not offered by another dialog.
    if (!picture.isEmpty())
        return QFileInfo(picture).absolutePath();
    return QDir::currentPath();
}
