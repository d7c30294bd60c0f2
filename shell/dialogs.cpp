#include "dialogs.h"

#include "about.h"
#include "url_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

const QString BmpFilter = QStringLiteral("BMP (*.bmp)");

QString startPath(const QString& last)
{
    return last.isEmpty() ? QDir::currentPath() : last;
}

} // namespace

QString QtDialogs::getOpenPath(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), startPath(lastOpenPath_), BmpFilter);
}

QString QtDialogs::getSavePath(QWidget* parent)
{
    // The window adds ".bmp" to a name without extension, and replacing a
    // file needs no confirmation.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save"), startPath(lastSavePath_), BmpFilter,
                                        nullptr, QFileDialog::DontConfirmOverwrite);
}

void QtDialogs::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QStringLiteral("Information"), text);
}

void QtDialogs::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
}

void QtDialogs::showAbout(QWidget* parent)
{
    DesktopUrlOpener opener;
    TForm2 box(opener, parent);
    box.exec();
}
