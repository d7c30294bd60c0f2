// Pictures: Open, a dropped file, Save and the picture's first showing.
#include "main_window.h"

#include "cells_panel.h"
#include "dialogs.h"
#include "threshold_panel.h"
#include "ui_main_window.h"
#include "view_zoom.h"

#include "editing/stack_planes.h"
#include "editing/window_budget.h"

#include "analysis/files/picture_files.h"
#include "analysis/tiles/tile_budget.h"

#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QUrl>

namespace {

// The first local file among dropped URLs.
QString droppedPath(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

void TForm1::BitBtn3Click()
{
    const QString path = dialogs_.getOpenPath(this);
    if (!path.isEmpty())
        openPicture(path);
}

void TForm1::openPicture(const QString& path)
{
    runCommand(tr("Could not open the picture."), [&] {
        const std::string name = path.toStdString();
        // A name Isletrix does not read is refused by the open itself.
        const bool readable = isletrix::isSupportedPictureName(name);
        // A stack's pages are its planes: the Plane bar chooses among them.
        if (readable && isletrix::opensAsStack(name)) {
            openPlane(path, {});
            return;
        }
        const int pages = readable ? isletrix::pageCount(name) : 1;
        const int page = pages > 1 ? dialogs_.choosePage(this, path, pages) : 0;
        if (page >= 0) {
            isletrix::PlaneRequest plane;
            plane.page = page;
            openPlane(path, plane);
        }
    });
}

void TForm1::openPlane(const QString& path, const isletrix::PlaneRequest& plane)
{
    // Told from the header alone, before anything of the picture open
    // changes: reading it would fail, or take the machine's memory, only
    // after a long wait.
    if (const auto refused = isletrix::tooLargeForWindow(path.toStdString(), plane, isletrix::availableMemory())) {
        dialogs_.error(this, QString::fromStdString(*refused));
        return;
    }
    // A count under way is of the picture before.
    cancelSearch();
    // A big file is read away from the interface thread. Its numbers are
    // not those of the picture before: they go at once.
    constexpr qint64 QuickToRead = 1 << 20;
    if (QFileInfo(path).size() > QuickToRead) {
        clearNumbers();
        opening_ = path;
        pictureReader_->request(path, plane);
        showBusy();
        return;
    }
    // A bigger one still being read would replace this one.
    pictureReader_->cancel();
    opening_.clear();
    showBusy();
    previews_->cancel();
    document_.open(path.toStdString(), plane);
    pictureOpened(path);
}

void TForm1::showPictureRead(std::shared_ptr<PictureReader::Result> result)
{
    if (result->path != opening_)
        return;
    opening_.clear();
    showBusy();
    if (!result->file) {
        dialogs_.error(this, tr("Could not open the picture.") + QStringLiteral("\n\n")
                                 + QString::fromStdString(result->error));
        return;
    }
    runCommand(tr("Could not open the picture."), [&] {
        previews_->cancel();
        document_.open(result->path.toStdString(), result->plane, std::move(*result->file));
        ui->Image1view->setImage(std::move(result->image));
        // The lines the preview's job shares, blank as the document's.
        linesSnapshot_ = std::move(result->lines);
        snapshotVersion_ = document_.linesVersion();
        pictureOpened(result->path, true);
    });
}

void TForm1::pictureOpened(const QString& path, bool imageShown)
{
    // A plane of the picture before is not this one's.
    planeReader_->cancel();
    endSuggestions();
    smallestCellChosen_ = false;
    dialogs_.fileUsed(FileDialog::Open, path);
    showOpenedPicture(imageShown);
    ui->Threshold1->setEnabled(true);
    // The result and the readout of the picture before are not this one's.
    statusPanel_->clear();
    setWindowTitle(QStringLiteral("Isletrix"));
    markCountCurrent();
    search_.forgetCount();
    showCountResult();
    // A filter kept from the picture before shows where it is set.
    if (search_.filter().active() && cellsDock_->isVisible())
        if (auto* scroll = qobject_cast<QScrollArea*>(cellsDock_->widget()))
            scroll->ensureWidgetVisible(&cellsPanel_->filterBox());
    // A threshold in force stays in force for the next picture.
    if (ui->Threshold1->isChecked()) {
        thresholdPanel_->setSamples(document_.samples());
        applyThreshold();
    }
    updateEditActions();
    updateLiveCount();
}

void TForm1::showOpenedPicture(bool imageShown)
{
    if (!imageShown)
        ui->Image1view->setPicture(document_.display());
    // Before the window fits: the Plane bar takes room above the picture.
    offerPlanes();
    // Each picture opens at actual size, the size the window fits to.
    zoom_->pictureOpened();
    ui->ToolButton1->setEnabled(true);
    ui->Search1->setEnabled(true);
    fitToPicture();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QString path = droppedPath(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop is over: Open may ask for a page or show an error.
    QMetaObject::invokeMethod(this, [this, path] { openPicture(path); }, Qt::QueuedConnection);
}

void TForm1::BitBtn4Click()
{
    using isletrix::DisplayShows;
    const DisplayShows shows = document_.shows();
    // A setting changed since the count: what shows is no longer the
    // counted picture a user means to keep.
    if (shows == DisplayShows::Preview
        && !dialogs_.confirm(this,
                             tr("The picture shows the threshold preview in black and white, not counted "
                                "cells.\n\nSave the preview as it shows? To save the counted cells, cancel "
                                "and Search first."),
                             tr("Save &preview")))
        return;
    const QString what = shows == DisplayShows::Count     ? QStringLiteral("counted")
                         : shows == DisplayShows::Preview ? QStringLiteral("preview")
                                                          : QStringLiteral("copy");
    const QString path =
        dialogs_.getSavePath(this, proposedSavePath(QString::fromStdString(document_.PictureFileName()), what));
    if (path.isEmpty())
        return;
    runCommand(tr("Could not save the picture."), [&] {
        if (const auto written = document_.save(path.toStdString()))
            dialogs_.fileUsed(FileDialog::Save, QString::fromStdString(*written));
    });
}
