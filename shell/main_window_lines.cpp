// The lines: the Edit menu, the lines files, the live count and the mouse
// over the picture.
#include "main_window.h"

#include "cells_panel.h"
#include "dialogs.h"
#include "new_action.h"
#include "ui_main_window.h"

#include "analysis/count/cell_count.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

// What Search would count now; a filter in force (kept across pictures)
// says so, or the number would read as every cell.
QString liveCountText(std::int64_t cells, bool filtered)
{
    // Exactly one cell has its own wording; zero takes the plural, "0 cells". With a filter in
    // force, 12 reads "12 cells (filtered)".
    const QString count = cells == 1 ? TForm1::tr("1 cell") : TForm1::tr("%1 cells").arg(cells);
    return filtered ? TForm1::tr("%1 (filtered)").arg(count) : count;
}

} // namespace

// Creates the actions for the lines and connects them, the erase mode and the live count to their
// handlers. Only widgets and connections are made here; what needs a picture is turned on later by
// updateEditActions.
void TForm1::setUpEditing()
{
    undoAction_ = newAction(this, "Undo1", tr("&Undo"), ":/toolbar/undo");
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction_->setToolTip(tr("Undo: take back the last change to the lines (Ctrl+Z)"));
    redoAction_ = newAction(this, "Redo1", tr("&Redo"), ":/toolbar/redo");
    redoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redoAction_->setToolTip(tr("Redo: make the change taken back again (Ctrl+Shift+Z)"));
    clearLinesAction_ = newAction(this, "ClearLines1", tr("&Clear lines"));
    eraseAction_ = newAction(this, "Erase1", tr("&Erase"), ":/toolbar/erase");
    eraseAction_->setCheckable(true);
    eraseAction_->setToolTip(tr("Erase: while on, dragging over lines removes them"));
    openLinesAction_ = newAction(this, "OpenLines1", tr("Open &lines"));
    saveLinesAction_ = newAction(this, "SaveLines1", tr("Sa&ve lines"));
    // Erase is left out: it only sets a mode in the document, so it can be switched before a
    // picture is open.
    for (QAction* needsPicture : {undoAction_, redoAction_, clearLinesAction_, openLinesAction_, saveLinesAction_})
        needsPicture->setEnabled(false);

    auto* edit = new QMenu(tr("&Edit"), this);
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->addActions({undoAction_, redoAction_, clearLinesAction_});
    edit->addSeparator();
    edit->addAction(eraseAction_);
    menuBar()->insertMenu(ui->Help1->menuAction(), edit);
    // Lines files sit with the picture files.
    ui->Image1->insertActions(ui->Threshold1, {openLinesAction_, saveLinesAction_});
    ui->Image1->insertSeparator(ui->Threshold1);
    ui->ToolBar1->addSeparator();
    ui->ToolBar1->addActions({undoAction_, redoAction_, eraseAction_});

    connect(undoAction_, &QAction::triggered, this, &TForm1::undoLines);
    connect(redoAction_, &QAction::triggered, this, &TForm1::redoLines);
    connect(clearLinesAction_, &QAction::triggered, this, &TForm1::clearLines);
    connect(eraseAction_, &QAction::toggled, this, [this](bool on) { document_.setErasing(on); });
    connect(openLinesAction_, &QAction::triggered, this, &TForm1::openLines);
    connect(saveLinesAction_, &QAction::triggered, this, &TForm1::saveLines);

    liveCountPanel_->setObjectName(QStringLiteral("LiveCountPanel"));
    liveCountPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    liveCountPanel_->setMinimumWidth(90);
    connect(liveCounts_, &LiveCountRunner::ready, this, &TForm1::showLiveCount);
    // Starting a running QTimer restarts it, so starts less than 150 ms apart end in a single
    // updateLiveCount, after the last of them.
    liveCountDelay_->setSingleShot(true);
    liveCountDelay_->setInterval(150);
    connect(liveCountDelay_, &QTimer::timeout, this, &TForm1::updateLiveCount);
    setAcceptDrops(true);
}

void TForm1::undoLines()
{
    // False means there was no step to take back; the count, the suggestions and the view then
    // stay as they are.
    if (document_.undo())
        linesChanged();
}

void TForm1::redoLines()
{
    if (document_.redo())
        linesChanged();
}

void TForm1::clearLines()
{
    if (document_.clearLines())
        linesChanged();
}

void TForm1::openLines()
{
    const QString path = dialogs_.getOpenLinesPath(this);
    if (path.isEmpty())
        return;
    runCommand(tr("Could not open the lines."), [&] {
        // The file is noted as used even when its lines change nothing, but the refresh needs a
        // real change. A throw from openLines skips both.
        const bool changed = document_.openLines(path.toStdString());
        dialogs_.fileUsed(FileDialog::OpenLines, path);
        if (changed)
            linesChanged();
    });
}

void TForm1::saveLines()
{
    const QString path = dialogs_.getSaveLinesPath(this);
    if (path.isEmpty())
        return;
    runCommand(tr("Could not save the lines."), [&] {
        if (const auto written = document_.saveLines(path.toStdString()))
            dialogs_.fileUsed(FileDialog::SaveLines, QString::fromStdString(*written));
    });
}

// The common last step after the lines change: it marks the last count as past, then brings
// suggestions, actions and live count in line with the document. Pass shown as true when the
// picture already has the new pixels, as after a drag, which Image1viewMouseMove paints as it
// goes.
void TForm1::linesChanged(bool shown)
{
    if (!shown) {
        // Only the area of the last step is repainted. Right and bottom are exclusive: left 10 and
        // right 15 give a width of 5, columns 10 to 14.
        const isletrix::PixelRect& r = document_.lastStepArea();
        ui->Image1view->updatePixels(document_.display(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    }
    // A preview leaves out what is too small or too big between the lines:
    // other lines, other cells, so what it shows is made again.
    if (document_.threshold() && document_.shows() == isletrix::DisplayShows::Preview)
        requestPreview();
    markCountPast();
    checkSuggestions();
    updateEditActions();
    updateLiveCount();
}

void TForm1::updateEditActions()
{
    const bool open = document_.samples() != nullptr;
    undoAction_->setEnabled(document_.canUndo());
    redoAction_->setEnabled(document_.canRedo());
    for (QAction* needsPicture : {clearLinesAction_, openLinesAction_, saveLinesAction_, suggestLinesAction_})
        needsPicture->setEnabled(open);
}

// Gathers what a job needs to work from. The two versions let showLiveCount and showSuggestions
// tell later whether the lines or the count base have moved on since the request.
LinesJobInput TForm1::linesJobInput() const
{
    return {document_.cachedCountBase(), document_.samples(), document_.threshold(), document_.preparedStore(),
            document_.linesSteps(), document_.linesVersion(), document_.countBaseVersion()};
}

// Chooses between working at once and handing the job to a runner, for the live count and for
// suggestions alike. Lines over the area limit go to the runner whatever the threshold.
bool TForm1::countBaseTakesLong() const
{
    const isletrix::Picture& lines = document_.LinesBitmap();
    if (isletrix::exceedsAreaLimit(lines.width(), lines.height()))
        return true;
    // Preparing under a recipe or stain is slow: the preview's job may be at it now.
    const std::optional<isletrix::ThresholdRule>& rule = document_.threshold();
    // Without a rule, or with one that needs no preparing, the answer is false. Otherwise either a
    // cached count base or the store's entry for these samples and this rule is enough to make the
    // work quick.
    return rule && isletrix::preparedFirst(*rule) && !document_.cachedCountBase()
           && !document_.preparedStore()->holds(document_.samples(), *rule);
}

// A running delay counts as pending too, so Image1viewMouseUp does not start a count that the
// timer is about to start anyway.
bool TForm1::liveCountPending() const
{
    return liveCounts_->busy() || liveCountDelay_->isActive();
}

void TForm1::updateLiveCount()
{
    // This runs from the timer and from direct calls. Stopping the timer keeps a direct call from
    // being followed by a second, delayed count.
    liveCountDelay_->stop();
    // Whatever is under way counts lines or a threshold no longer shown.
    liveCounts_->cancel();
    // The panel stays blank without a picture, while the runner works and after a failed count.
    // Image1viewMouseUp reads the blank as a count possibly still owed.
    liveCountPanel_->clear();
    if (!document_.samples())
        return;
    if (!countBaseTakesLong()) {
        runCommand(tr("Could not count the cells."), [this] {
            liveCountPanel_->setText(liveCountText(document_.liveCount(search_.filter()), search_.filter().active()));
        });
        return;
    }
    liveCounts_->request({linesJobInput(), search_.filter()});
}

void TForm1::showLiveCount(std::shared_ptr<LiveCountRunner::Result> result)
{
    // The base has a version of its own, apart from the lines, so it is handed over even when the
    // count itself is too old to show.
    document_.adoptCountBase(result->base, result->baseVersion);
    // Both versions must still match: a count made for lines version 7 is not shown once the
    // document is at 8.
    if (result->linesVersion == document_.linesVersion() && result->baseVersion == document_.countBaseVersion())
        liveCountPanel_->setText(liveCountText(result->cells, search_.filter().active()));
}

void TForm1::Image1viewMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos)
{
    // The press position and the moved flag let Image1viewMouseUp tell a click from a drag.
    pressedAt_ = pos;
    pressMoved_ = false;
    // A press on a proposed line may be a click on it: the line waits
    // until the pointer strays.
    pressedSuggestion_ = suggestions_.at({pos.x(), pos.y()}, suggestionReach());
    // Zero and up is a proposal's index, below zero is none. While a proposal is held the document
    // gets no press, so moving the pointer draws nothing yet.
    if (pressedSuggestion_ >= 0) {
        suggestionButton_ = button;
        return;
    }
    document_.press({pos.x(), pos.y()});
}

void TForm1::Image1viewMouseMove(Qt::KeyboardModifiers, QPoint pos)
{
    // The larger of the two offsets decides: with a tolerance of 3, a move of (3, 2) is still a
    // click and (4, 0) is not.
    if (pressedSuggestion_ >= 0
        && std::max(std::abs(pos.x() - pressedAt_.x()), std::abs(pos.y() - pressedAt_.y())) > clickTolerance()) {
        // Not a click after all: a line from where the button went down.
        pressedSuggestion_ = -1;
        document_.press({pressedAt_.x(), pressedAt_.y()});
    }
    // Once set, this holds until the next press, so a drag that comes back to its starting point
    // is not taken for a click.
    if (document_.Drawing() && pos != pressedAt_)
        pressMoved_ = true;
    runCommand(tr("Could not follow the pointer."), [&] {
        const isletrix::MoveResult result = document_.move({pos.x(), pos.y()});
        if (result.caption)
            setWindowTitle(QString::fromStdString(*result.caption));
        // An empty rectangle means the move drew nothing, and the counts on show stay.
        if (!result.drawn.isEmpty()) {
            // The counts shown are of the lines before this drag.
            liveCountPanel_->clear();
            markCountPast();
            const isletrix::PixelRect& r = result.drawn;
            ui->Image1view->updatePixels(document_.display(),
                                         QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        }
    });
}

void TForm1::Image1viewMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos)
{
    // A press still held on a proposal ends here without document_.release(), since the document
    // was never given that press.
    if (pressedSuggestion_ >= 0) {
        const auto chosen = std::size_t(pressedSuggestion_);
        pressedSuggestion_ = -1;
        // Releasing another button than the one pressed does nothing. The size check covers a list
        // that shrank while the button was down: index 3 is out of range once 3 are left.
        if (button != suggestionButton_ || chosen >= suggestions_.size())
            return;
        // Left: keep it or take it back; right: drop it.
        const bool changed = button == Qt::RightButton ? suggestions_.drop(chosen, document_)
                                                       : suggestions_.toggle(chosen, document_);
        // linesChanged reaches the marks through checkSuggestions. Without a change to the lines
        // they are redrawn directly, as the list itself may have changed.
        if (changed)
            linesChanged();
        else
            refreshSuggestions();
        return;
    }
    // Worked out before release(), because Drawing() may answer differently afterwards.
    const bool click = document_.Drawing() && !pressMoved_ && pos == pressedAt_ && button == Qt::LeftButton;
    if (document_.release()) {
        linesChanged(true);
        return;
    }
    // A left click that changed no line selects the counted cell under it, provided there is a
    // count and the readout is on.
    if (click && !search_.counted().empty() && document_.ReadoutEnabled())
        cellsPanel_->selectCell(search_.counted().cellAt(pos.x(), pos.y()));
    // Drawing blanks the live count. When release() reports no change, linesChanged does not run,
    // so the number is restored here unless one is already on its way.
    if (liveCountPanel_->text().isEmpty() && !liveCountPending())
        updateLiveCount(); // a drag that changed nothing after all
}
