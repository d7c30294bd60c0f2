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

#include <QDockWidget>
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
    // A preview arriving after the count would hide its colours.
    previews_->cancel();
    // The count is of the lines alone.
    endSuggestions();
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
