// Search, its result and the Cells panel: the table, filters, selection,
// numbers on the picture and Export CSV.
#include "main_window.h"

#include "cells_model.h"
#include "cells_panel.h"
#include "dialogs.h"
#include "panel_scroll.h"
#include "ui_main_window.h"
#include "view_zoom.h"

#include "analysis/count/cell_count.h"
#include "analysis/measure/cells_csv.h"

#include <QApplication>
#include <QDockWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <QProgressBar>
#include <QTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QScrollArea>
#include <QTabWidget>

#include <algorithm>
#include <sstream>

void TForm1::BitBtn1Click()
{
    if (searching_)
        return;
    // A preview arriving after the count would hide its colours.
    previews_->cancel();
    // The count is of the lines alone.
    endSuggestions();
    if (!search_.countsPlain(document_) && !search_.refuses(document_)) {
        startSearch();
        return;
    }
    runCommand(tr("Could not count the cells."), [this] {
        const isletrix::SearchHooks hooks{
            [this](std::int64_t) {
                ui->Image1view->setPicture(document_.display());
                ui->Image1view->repaint();
            },
            [this](const std::string& text) {
                const QString result = QString::fromStdString(text);
                dialogs_.information(this, result);
                statusPanel_->setText(result);
                markCountCurrent();
            }};
        const auto outcome = [&] {
            // A failed count leaves no cells to show.
            try {
                return search_.run(document_, hooks);
            } catch (...) {
                showCountResult();
                throw;
            }
        }();
        if (outcome == isletrix::SearchOutcome::TooBig) {
            dialogs_.information(this, QString::fromUtf8(isletrix::TooBigText.data(),
                                                         qsizetype(isletrix::TooBigText.size())));
            return;
        }
        // The final colouring shows at the next normal painting.
        ui->Image1view->setPicture(document_.display());
        showCountResult();
        revealCellsPanel();
    });
}

void TForm1::startSearch()
{
    runCommand(tr("Could not count the cells."), [this] {
        searcher_->request(search_.request(document_));
        searching_ = true;
        // The count before is not what will show.
        search_.forgetCount();
        showCountResult();
        statusPanel_->clear();
        markCountCurrent();
        // As while the plain count runs: no readout, no drawing.
        document_.setReadoutEnabled(false);
        ui->ToolButton1->setEnabled(false);
        ui->Search1->setEnabled(false);
        showBusy();
    });
}

void TForm1::showSearchResult(std::shared_ptr<SearchRunner::Result> result)
{
    if (!searching_)
        return;
    if (!result->count) {
        endSearch();
        // A failed count leaves no cells to show.
        search_.forgetCount();
        showCountResult();
        dialogs_.error(this, tr("Could not count the cells.") + QStringLiteral("\n\n")
                                 + QString::fromStdString(result->error));
        return;
    }
    staged_ = std::move(result);
    stagedCells_ = staged_->count->table.records();
    stagesPainted_ = 0;
    searcher_->recycle(ui->Image1view->setImage(std::move(staged_->unpainted)));
    paintSearchStage();
}

void TForm1::paintSearchStage()
{
    if (!staged_)
        return;
    // The cells in the order the scan met them, a quarter at a time, each
    // quarter seen before the next.
    constexpr int Stages = 4;
    constexpr int StageMs = 20;
    const isletrix::SearchCount& count = *staged_->count;
    const std::int64_t total = count.table.size();
    const std::int64_t from = total * stagesPainted_ / Stages;
    const std::int64_t to = total * ++stagesPainted_ / Stages;
    const isletrix::Picture& work = count.work;
    const std::size_t width = std::size_t(work.width());
    QRect painted;
    for (std::int64_t n = from; n < to; ++n) {
        const isletrix::CellRecord& cell = stagedCells_[std::size_t(n)];
        painted |= QRect(QPoint(cell.xMin, cell.yMin), QPoint(cell.xMax, cell.yMax));
    }
    ui->Image1view->editImage(painted, [&](QImage& image) {
        for (std::int64_t n = from; n < to; ++n) {
            const isletrix::CellRecord& cell = stagedCells_[std::size_t(n)];
            for (int y = cell.yMin; y <= cell.yMax; ++y) {
                auto* shown = reinterpret_cast<QRgb*>(image.scanLine(y));
                const isletrix::Color* colour = work.row(y);
                const std::uint32_t* labels = count.labels.data() + std::size_t(y) * width;
                for (int x = cell.xMin; x <= cell.xMax; ++x)
                    if (labels[x] == std::uint32_t(cell.number))
                        shown[x] = qRgb(isletrix::redOf(colour[x]), isletrix::greenOf(colour[x]),
                                        isletrix::blueOf(colour[x]));
            }
        }
    });
    busyNote_->setText(tr("Painting the cells: %1 of %2").arg(to).arg(total));
    ui->Image1view->repaint();
    if (stagesPainted_ < Stages)
        stageDelay_->start(StageMs);
    else
        finishSearch();
}

void TForm1::finishSearch()
{
    const std::shared_ptr<SearchRunner::Result> result = std::move(staged_);
    staged_.reset();
    stagedCells_.clear();
    endSearch();
    // The display has the count's picture already, unless the filter
    // changed meanwhile.
    if (search_.take(document_, std::move(*result->count)))
        ui->Image1view->setPicture(document_.display());
    const QString text = QString::fromStdString(isletrix::resultText(search_.CellCount()));
    statusPanel_->setText(text);
    markCountCurrent();
    showCountResult();
    revealCellsPanel();
    // The box comes once the picture, the left-out cells' grey and the
    // status bar show what it says.
    repaint();
    dialogs_.information(this, text);
}

void TForm1::prepareSearch()
{
    if (!document_.threshold() || !document_.samples())
        return;
    // Kept in the store: a later call for the same channel finds it there.
    (void)QtConcurrent::run(LatestJob::pool(), [store = document_.preparedStore(), samples = document_.samples(),
                                                rule = *document_.threshold()] {
        try {
            store->intensity(samples, rule);
        } catch (...) {
            // Search makes it again and says what went wrong.
        }
    });
}

void TForm1::cancelSearch()
{
    if (!searching_)
        return;
    searcher_->cancel();
    stageDelay_->stop();
    staged_.reset();
    stagedCells_.clear();
    endSearch();
    // The display shows a stage of a count that will not end.
    ui->Image1view->setPicture(document_.display());
}

void TForm1::endSearch()
{
    searching_ = false;
    document_.setReadoutEnabled(true);
    ui->ToolButton1->setEnabled(document_.samples() != nullptr);
    ui->Search1->setEnabled(document_.samples() != nullptr);
    showBusy();
}

void TForm1::setUpBusySign()
{
    busyNote_ = new QLabel;
    busyNote_->setObjectName(QStringLiteral("BusyNote"));
    busyBar_ = new QProgressBar;
    busyBar_->setObjectName(QStringLiteral("BusyBar"));
    // No end known: the bar only moves.
    busyBar_->setRange(0, 0);
    busyBar_->setMaximumWidth(100);
    busyBar_->setTextVisible(false);
    statusBar()->addPermanentWidget(busyNote_);
    statusBar()->addPermanentWidget(busyBar_);
    busyNote_->hide();
    busyBar_->hide();
    searcher_ = new SearchRunner(this);
    connect(searcher_, &SearchRunner::ready, this, &TForm1::showSearchResult);
    stageDelay_ = new QTimer(this);
    stageDelay_->setSingleShot(true);
    connect(stageDelay_, &QTimer::timeout, this, &TForm1::paintSearchStage);
    pictureReader_ = new PictureReader(this);
    connect(pictureReader_, &PictureReader::ready, this, &TForm1::showPictureRead);
}

void TForm1::showBusy()
{
    const bool busy = searching_ || !opening_.isEmpty();
    if (searching_)
        busyNote_->setText(tr("Counting the cells..."));
    else if (!opening_.isEmpty())
        busyNote_->setText(tr("Opening %1...").arg(QFileInfo(opening_).fileName()));
    busyNote_->setVisible(busy);
    busyBar_->setVisible(busy);
    if (busy != busyCursor_) {
        busyCursor_ = busy;
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    }
}

void TForm1::clearNumbers()
{
    statusPanel_->clear();
    markCountCurrent();
    liveCountDelay_->stop();
    liveCounts_->cancel();
    liveCountPanel_->clear();
    search_.forgetCount();
    showCountResult();
}

void TForm1::setUpCellsPanel()
{
    cellsDock_->setObjectName(QStringLiteral("CellsDock"));
    // Beside other panels on a small screen the panel scrolls rather than
    // push the status bar off the screen.
    cellsDock_->setWidget(new PanelScroll(cellsPanel_, QStringLiteral("CellsScroll")));
    cellsDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                            | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, cellsDock_);
    // Stacked under the Threshold panel, with Suggested lines too, each
    // would have a few rows on a laptop's screen: tabs give each the dock
    // area's whole height.
    setTabPosition(Qt::RightDockWidgetArea, QTabWidget::North);
    tabifyDockWidget(thresholdDock_, cellsDock_);
    // Shown after the first count (see revealCellsPanel), or from the View menu.
    cellsDock_->hide();
    QAction* toggle = cellsDock_->toggleViewAction();
    toggle->setObjectName(QStringLiteral("CellsPanel1"));
    toggle->setText(tr("&Cells panel"));
    connect(toggle, &QAction::triggered, this, [this](bool shown) {
        cellsPanelChosen_ = true;
        if (shown)
            keepOnScreen();
    });
    zoom_->menu()->addSeparator();
    zoom_->menu()->addAction(toggle);

    connect(cellsPanel_, &CellsPanel::filterChanged, this, &TForm1::cellFilterChanged);
    connect(cellsPanel_, &CellsPanel::selectionChanged, this, &TForm1::cellsSelected);
    connect(cellsPanel_, &CellsPanel::showNumbersToggled, this, &TForm1::showCellNumbers);
    connect(cellsPanel_, &CellsPanel::exportRequested, this, &TForm1::exportCells);
}

// The Cells panel opens by itself after the first count, unless the user has
// opened or closed it already.
void TForm1::revealCellsPanel()
{
    if (cellsPanelChosen_ || cellsDock_->isVisible())
        return;
    cellsPanelChosen_ = true;
    showDockBesidePicture(cellsDock_);
    cellsDock_->raise();
}

void TForm1::showCountResult(bool newCount)
{
    const isletrix::CountedCells& counted = search_.counted();
    const std::int64_t leftOut = search_.LeftOut();
    leftOutPanel_->setText(leftOut > 0 ? tr("%1 left out").arg(leftOut) : QString());
    leftOutPanel_->setVisible(leftOut > 0);
    showLeftOutLegend();
    ui->Image1view->setOutline({});
    cellsPanel_->showCells(counted.table(), newCount, search_.countFilter());
    showCellNumbers();
}

void TForm1::markCountPast()
{
    cancelSearch();
    if (statusPanel_->text().isEmpty())
        return;
    statusPanel_->setEnabled(false);
    leftOutPanel_->setEnabled(false);
    pastCountNote_->show();
    cellsPanel_->showCountPast();
}

void TForm1::markCountCurrent()
{
    statusPanel_->setEnabled(true);
    leftOutPanel_->setEnabled(true);
    pastCountNote_->hide();
}

void TForm1::showLeftOutLegend()
{
    // Grey shows where a count left cells out, and in a recipe's preview.
    const std::optional<isletrix::ThresholdRule>& rule = document_.threshold();
    leftOutLegend_->setVisible(search_.LeftOut() > 0 || (rule && rule->recipe));
}

void TForm1::cellFilterChanged()
{
    runCommand(tr("Could not apply the filter."), [this] {
        if (search_.setFilter(document_, cellsPanel_->filter()))
            ui->Image1view->setPicture(document_.display());
        // The live count follows the filter too.
        updateLiveCount();
        if (search_.counted().empty())
            return;
        statusPanel_->setText(QString::fromStdString(isletrix::resultText(search_.CellCount())));
        showCountResult(false);
    });
}

void TForm1::cellsSelected(int current)
{
    // Outlines of a great many cells would hide the picture and stall the
    // display: the first ones selected are outlined.
    constexpr std::size_t MaxOutlined = 20000;
    const isletrix::CountedCells& counted = search_.counted();
    const std::vector<isletrix::CellRecord> cells = cellsPanel_->selectedCells(MaxOutlined);
    std::vector<QLine> edges;
    for (const isletrix::CellRecord& cell : cells)
        for (const isletrix::OutlineEdge& e : counted.outline(cell))
            edges.emplace_back(e.x1, e.y1, e.x2, e.y2);
    ui->Image1view->setOutline(std::move(edges));
    if (current < 0)
        return;
    const isletrix::CellRecord& cell = cellsPanel_->model().cellAt(current);
    const QRect box = ui->Image1view->widgetRect(
        QRect(QPoint(cell.xMin, cell.yMin), QPoint(cell.xMax, cell.yMax)));
    // The whole cell when it fits, with some of its surroundings.
    const QSize room = ui->Image1scroll->viewport()->size();
    ui->Image1scroll->ensureVisible(box.center().x(), box.center().y(),
                                    std::max(0, std::min(box.width() / 2 + 20, room.width() / 2 - 1)),
                                    std::max(0, std::min(box.height() / 2 + 20, room.height() / 2 - 1)));
}

void TForm1::showCellNumbers()
{
    std::vector<CellNumberMark> marks;
    if (cellsPanel_->showsNumbers()) {
        const CellsModel& model = cellsPanel_->model();
        marks.reserve(std::size_t(model.rowCount()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const isletrix::CellRecord& cell = model.cellAt(row);
            marks.push_back({cell.number, QPointF(cell.centroidX, cell.centroidY)});
        }
    }
    ui->Image1view->setCellNumbers(std::move(marks));
}

void TForm1::exportCells()
{
    if (search_.counted().empty())
        return;
    QString path = dialogs_.getExportCsvPath(this);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    runCommand(tr("Could not export the cells."), [&] {
        std::ostringstream csv;
        isletrix::writeCellsCsv(csv, search_.counted().table(), search_.countFilter());
        const std::string text = std::move(csv).str();
        // Written whole or not at all: a table cut short would read as
        // fewer cells.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !file.commit())
            throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
        dialogs_.fileUsed(FileDialog::ExportCells, path);
    });
}
