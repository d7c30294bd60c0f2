#include "main_window.h"

#include "cells_model.h"
#include "cells_panel.h"
#include "dialogs.h"
#include "suggestions_panel.h"
#include "threshold_panel.h"
#include "ui_main_window.h"
#include "view_zoom.h"

#include "analysis/count/cell_count.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/cells_csv.h"

#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::TForm1)
    , statusPanel_(new QLabel)
    , dialogs_(dialogs)
    , thresholdDock_(new QDockWidget(tr("Threshold"), this))
    , thresholdPanel_(new ThresholdPanel)
    , previews_(new PreviewRunner(this))
    , liveCountPanel_(new QLabel)
    , liveCounts_(new LiveCountRunner(this))
    , liveCountDelay_(new QTimer(this))
    , cellsDock_(new QDockWidget(tr("Cells"), this))
    , cellsPanel_(new CellsPanel)
    , leftOutPanel_(new QLabel)
{
    ui->setupUi(this);
    setUpEditing();
    setUpSuggestions();
    setUpToolBar();
    setUpThresholdPanel();
    setUpZoom();
    setUpCellsPanel();
    // Centred on the screen when first shown.
    move(screen()->availableGeometry().center() - rect().center());

    // One sunken, left-aligned panel spanning the bar.
    statusPanel_->setObjectName(QStringLiteral("StatusBar1Panel"));
    statusPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusPanel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->StatusBar1->addWidget(statusPanel_, 1);
    leftOutPanel_->setObjectName(QStringLiteral("LeftOutPanel"));
    leftOutPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    leftOutPanel_->hide();
    ui->StatusBar1->addWidget(leftOutPanel_);
    ui->StatusBar1->addWidget(liveCountPanel_);

    const auto both = [this](QAction* button, QAction* item, void (TForm1::*handler)()) {
        connect(button, &QAction::triggered, this, handler);
        connect(item, &QAction::triggered, this, handler);
    };
    both(ui->ToolButton1, ui->Search1, &TForm1::BitBtn1Click);
    both(ui->ToolButton2, ui->Open1, &TForm1::BitBtn3Click);
    both(ui->ToolButton3, ui->Save1, &TForm1::BitBtn4Click);
    both(ui->ToolButton4, ui->Close1, &TForm1::SpeedButton1Click);
    connect(ui->About1, &QAction::triggered, this, &TForm1::About1Click);
    connect(ui->AnySize1, &QAction::toggled, this, [this](bool on) { search_.setCountsAnySize(on); });

    connect(ui->Image1view, &PictureView::mouseDown, this, &TForm1::Image1viewMouseDown);
    connect(ui->Image1view, &PictureView::mouseMove, this, &TForm1::Image1viewMouseMove);
    connect(ui->Image1view, &PictureView::mouseUp, this, &TForm1::Image1viewMouseUp);
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::setUpToolBar()
{
    for (QAction* action : ui->ToolBar1->actions()) {
        auto* button = qobject_cast<QToolButton*>(ui->ToolBar1->widgetForAction(action));
        if (!button)
            continue;
        button->setAutoRaise(false); // raised, not flat
        button->setFixedSize(23, 22);
        button->installEventFilter(this); // no tooltips
    }
    // The bar is fixed: no menu to hide it.
    ui->ToolBar1->toggleViewAction()->setVisible(false);
}

void TForm1::setUpThresholdPanel()
{
    thresholdDock_->setObjectName(QStringLiteral("ThresholdDock"));
    // The panel with the cell diameter is taller than many screens leave
    // beside another panel: it scrolls rather than push the window off the
    // screen.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ThresholdScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(thresholdPanel_);
    scroll->setMinimumWidth(thresholdPanel_->minimumSizeHint().width()
                            + scroll->verticalScrollBar()->sizeHint().width());
    thresholdDock_->setWidget(scroll);
    // Shown and hidden by the Threshold command only.
    thresholdDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, thresholdDock_);
    thresholdDock_->hide();
    connect(ui->Threshold1, &QAction::toggled, this, &TForm1::Threshold1Toggled);
    connect(thresholdPanel_, &ThresholdPanel::changed, this, &TForm1::applyThreshold);
    connect(thresholdPanel_, &ThresholdPanel::estimateRequested, this, &TForm1::estimateDiameter);
    connect(previews_, &PreviewRunner::ready, this, &TForm1::showPreview);
}

namespace {

QAction* newAction(QObject* parent, const char* name, const QString& text, const char* icon = nullptr)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (icon)
        action->setIcon(QIcon(QString::fromLatin1(icon)));
    return action;
}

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

void TForm1::setUpEditing()
{
    Undo1 = newAction(this, "Undo1", tr("Undo"), ":/toolbar/undo");
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1 = newAction(this, "Redo1", tr("Redo"), ":/toolbar/redo");
    Redo1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    ClearLines1 = newAction(this, "ClearLines1", tr("Clear lines"));
    Erase1 = newAction(this, "Erase1", tr("Erase"), ":/toolbar/erase");
    Erase1->setCheckable(true);
    OpenLines1 = newAction(this, "OpenLines1", tr("Open lines"));
    SaveLines1 = newAction(this, "SaveLines1", tr("Save lines"));
    for (QAction* needsPicture : {Undo1, Redo1, ClearLines1, OpenLines1, SaveLines1})
        needsPicture->setEnabled(false);

    auto* edit = new QMenu(tr("Edit"), this);
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->addActions({Undo1, Redo1, ClearLines1});
    edit->addSeparator();
    edit->addAction(Erase1);
    menuBar()->insertMenu(ui->Help1->menuAction(), edit);
    // Lines files sit with the picture files.
    ui->Image1->insertActions(ui->Threshold1, {OpenLines1, SaveLines1});
    ui->Image1->insertSeparator(ui->Threshold1);
    ui->ToolBar1->addSeparator();
    ui->ToolBar1->addActions({Undo1, Redo1, Erase1});

    connect(Undo1, &QAction::triggered, this, &TForm1::Undo1Click);
    connect(Redo1, &QAction::triggered, this, &TForm1::Redo1Click);
    connect(ClearLines1, &QAction::triggered, this, &TForm1::ClearLines1Click);
    connect(Erase1, &QAction::toggled, this, [this](bool on) { document_.setErasing(on); });
    connect(OpenLines1, &QAction::triggered, this, &TForm1::OpenLines1Click);
    connect(SaveLines1, &QAction::triggered, this, &TForm1::SaveLines1Click);

    liveCountPanel_->setObjectName(QStringLiteral("LiveCountPanel"));
    liveCountPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    liveCountPanel_->setMinimumWidth(90);
    connect(liveCounts_, &LiveCountRunner::ready, this, &TForm1::showLiveCount);
    liveCountDelay_->setSingleShot(true);
    liveCountDelay_->setInterval(150);
    connect(liveCountDelay_, &QTimer::timeout, this, &TForm1::updateLiveCount);
    setAcceptDrops(true);
}

void TForm1::setUpSuggestions()
{
    SuggestLines1 = newAction(this, "SuggestLines1", tr("Suggest lines"), ":/toolbar/suggest");
    KeepAll1 = newAction(this, "KeepAll1", tr("Keep all"));
    DropAll1 = newAction(this, "DropAll1", tr("Drop all"));
    FinishSuggestions1 = newAction(this, "FinishSuggestions1", tr("Done"));
    for (QAction* action : {SuggestLines1, KeepAll1, DropAll1, FinishSuggestions1})
        action->setEnabled(false);
    suggester_ = new SuggestRunner(this);
    suggestionsPanel_ = new SuggestionsPanel(KeepAll1, DropAll1, FinishSuggestions1);
    suggestionsDock_ = new QDockWidget(tr("Suggested lines"), this);
    suggestionsDock_->setObjectName(QStringLiteral("SuggestionsDock"));
    suggestionsDock_->setWidget(suggestionsPanel_);
    // Shown by Suggest lines, hidden by Done.
    suggestionsDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, suggestionsDock_);
    suggestionsDock_->hide();

    QMenu* edit = findChild<QMenu*>(QStringLiteral("Edit1"));
    edit->addSeparator();
    edit->addAction(SuggestLines1);
    edit->addActions({KeepAll1, DropAll1, FinishSuggestions1});
    ui->ToolBar1->addAction(SuggestLines1);

    connect(SuggestLines1, &QAction::triggered, this, &TForm1::SuggestLines1Click);
    connect(KeepAll1, &QAction::triggered, this, &TForm1::KeepAll1Click);
    connect(DropAll1, &QAction::triggered, this, &TForm1::DropAll1Click);
    connect(FinishSuggestions1, &QAction::triggered, this, &TForm1::endSuggestions);
    connect(suggester_, &SuggestRunner::ready, this, &TForm1::showSuggestions);
    connect(suggestionsPanel_, &SuggestionsPanel::smallestCellChanged, this, [this] {
        smallestCellChosen_ = true;
        requestSuggestions();
    });
    connect(suggestionsPanel_, &SuggestionsPanel::seedsChanged, this, &TForm1::requestSuggestions);
}

void TForm1::SuggestLines1Click()
{
    if (!document_.samples())
        return;
    suggesting_ = true;
    FinishSuggestions1->setEnabled(true);
    // Made first: the panel takes the width its text needs.
    requestSuggestions();
    if (!suggestionsDock_->isVisible())
        grownForSuggestions_ = showDockBesidePicture(suggestionsDock_);
}

void TForm1::requestSuggestions()
{
    suggester_->cancel();
    suggestions_.clear();
    refreshSuggestions();
    if (!document_.samples())
        return;
    const std::optional<isletrix::ThresholdRule>& rule = document_.threshold();
    suggestionsPanel_->allowIntensity(rule && rule->recipe);
    const isletrix::SplitChoice choice{
        suggestionsPanel_->seeds(),
        smallestCellChosen_ ? std::optional<double>(suggestionsPanel_->smallestCell()) : std::nullopt};
    runCommand(tr("Could not suggest lines."), [&] {
        SuggestRunner::Request request{linesJobInput(), choice};
        if (!countBaseTakesLong()) {
            request.base = document_.countBase();
            if (SuggestRunner::quick(request, *request.base)) {
                takeSuggestions(SuggestRunner::suggest(request, *request.base));
                return;
            }
        }
        suggestionsPanel_->showState(tr("Proposing lines..."));
        suggester_->request(std::move(request));
    });
}

LinesJobInput TForm1::linesJobInput() const
{
    return {document_.cachedCountBase(), document_.samples(), document_.threshold(), document_.preparedStore(),
            document_.linesSteps(), document_.linesVersion(), document_.countBaseVersion()};
}

bool TForm1::countBaseTakesLong() const
{
    const isletrix::Picture& lines = document_.LinesBitmap();
    if (isletrix::exceedsAreaLimit(lines.width(), lines.height()))
        return true;
    // Preparing under a recipe is slow: the preview's job may be at it now.
    const std::optional<isletrix::ThresholdRule>& rule = document_.threshold();
    return rule && rule->recipe && !document_.cachedCountBase()
           && !document_.preparedStore()->holds(document_.samples(), *rule);
}

void TForm1::showSuggestions(std::shared_ptr<SuggestRunner::Result> result)
{
    document_.adoptCountBase(result->base, result->baseVersion);
    if (suggesting_ && result->linesVersion == document_.linesVersion()
        && result->baseVersion == document_.countBaseVersion())
        takeSuggestions(std::move(result->suggested));
}

void TForm1::takeSuggestions(isletrix::SuggestedLines suggested)
{
    suggestions_.take(std::move(suggested.proposals), document_);
    suggestionsPanel_->showSmallestCell(suggested.smallestCell);
    refreshSuggestions();
}

void TForm1::refreshSuggestions()
{
    std::vector<LineMark> marks;
    marks.reserve(suggestions_.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < suggestions_.size(); ++i) {
        marks.push_back({suggestions_.pixels(i), suggestions_.kept(i, document_)});
        kept += marks.back().kept ? 1 : 0;
    }
    ui->Image1view->setLineMarks(std::move(marks));
    KeepAll1->setEnabled(kept < suggestions_.size());
    DropAll1->setEnabled(!suggestions_.empty());
    if (suggestions_.empty())
        suggestionsPanel_->showState(tr("No lines to suggest."));
    else
        suggestionsPanel_->showState(tr("%1 suggested, %2 kept.\nClick one to keep it or take it back; "
                                        "right-click to drop it.")
                                         .arg(suggestions_.size())
                                         .arg(kept));
}

void TForm1::endSuggestions()
{
    suggesting_ = false;
    suggester_->cancel();
    suggestions_.clear();
    pressedSuggestion_ = -1;
    ui->Image1view->setLineMarks({});
    if (suggestionsDock_->isVisible()) {
        suggestionsDock_->hide();
        // The room the panel took goes back: the picture keeps its own.
        if (layout())
            layout()->activate();
        if (grownForSuggestions_ > 0 && !isMaximized() && !isFullScreen())
            resize(width() - grownForSuggestions_, height());
    }
    grownForSuggestions_ = 0;
    for (QAction* action : {KeepAll1, DropAll1, FinishSuggestions1})
        action->setEnabled(false);
}

void TForm1::checkSuggestions()
{
    if (!suggesting_)
        return;
    // A change made while they were being made, or not by them.
    if (suggester_->busy() || !suggestions_.fits(document_))
        endSuggestions();
    else
        refreshSuggestions();
}

void TForm1::KeepAll1Click()
{
    if (suggestions_.keepAll(document_))
        linesChanged();
}

void TForm1::DropAll1Click()
{
    const bool changed = suggestions_.dropAll(document_);
    endSuggestions();
    if (changed)
        linesChanged();
}

int TForm1::suggestionReach() const
{
    return std::max(1, int(std::ceil(2.0 / ui->Image1view->zoom())));
}

int TForm1::clickTolerance() const
{
    return int(1.5 / ui->Image1view->zoom());
}

void TForm1::Undo1Click()
{
    if (document_.undo())
        linesChanged();
}

void TForm1::Redo1Click()
{
    if (document_.redo())
        linesChanged();
}

void TForm1::ClearLines1Click()
{
    if (document_.clearLines())
        linesChanged();
}

void TForm1::OpenLines1Click()
{
    const QString path = dialogs_.getOpenLinesPath(this);
    if (path.isEmpty())
        return;
    runCommand(tr("Could not open the lines."), [&] {
        if (document_.openLines(path.toStdString()))
            linesChanged();
    });
}

void TForm1::SaveLines1Click()
{
    const QString path = dialogs_.getSaveLinesPath(this);
    if (path.isEmpty())
        return;
    runCommand(tr("Could not save the lines."), [&] {
        if (const auto written = document_.saveLines(path.toStdString()))
            dialogs_.fileSaved(QString::fromStdString(*written));
    });
}

void TForm1::linesChanged(bool shown)
{
    if (!shown) {
        const isletrix::PixelRect& r = document_.lastStepArea();
        ui->Image1view->updatePixels(document_.display(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    }
    checkSuggestions();
    updateEditActions();
    updateLiveCount();
}

void TForm1::updateEditActions()
{
    const bool open = document_.samples() != nullptr;
    Undo1->setEnabled(document_.canUndo());
    Redo1->setEnabled(document_.canRedo());
    for (QAction* needsPicture : {ClearLines1, OpenLines1, SaveLines1, SuggestLines1})
        needsPicture->setEnabled(open);
}

bool TForm1::liveCountPending() const
{
    return liveCounts_->busy() || liveCountDelay_->isActive();
}

void TForm1::updateLiveCount()
{
    liveCountDelay_->stop();
    // Whatever is under way counts lines or a threshold no longer shown.
    liveCounts_->cancel();
    liveCountPanel_->clear();
    if (!document_.samples())
        return;
    if (!countBaseTakesLong()) {
        runCommand(tr("Could not count the cells."), [this] {
            liveCountPanel_->setText(tr("%1 cells").arg(document_.liveCount(search_.filter())));
        });
        return;
    }
    liveCounts_->request({linesJobInput(), search_.filter()});
}

void TForm1::showLiveCount(std::shared_ptr<LiveCountRunner::Result> result)
{
    document_.adoptCountBase(result->base, result->baseVersion);
    if (result->linesVersion == document_.linesVersion() && result->baseVersion == document_.countBaseVersion())
        liveCountPanel_->setText(tr("%1 cells").arg(result->cells));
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

void TForm1::setUpZoom()
{
    zoom_ = new ViewZoom(ui->Image1view, ui->Image1scroll, this);
    menuBar()->insertMenu(ui->Help1->menuAction(), zoom_->menu());
}

template <class Command>
void TForm1::runCommand(const QString& failure, Command&& command)
{
    // Nothing may escape into Qt's event loop.
    try {
        command();
    } catch (const std::exception& e) {
        dialogs_.error(this, failure + QStringLiteral("\n\n") + QString::fromStdString(e.what()));
    } catch (...) {
        dialogs_.error(this, failure);
    }
}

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

// The Cells panel opens by itself after the first count, unless the user has
// opened or closed it already.
void TForm1::revealCellsPanel()
{
    if (cellsPanelChosen_ || cellsDock_->isVisible())
        return;
    cellsPanelChosen_ = true;
    showDockBesidePicture(cellsDock_);
}

int TForm1::showDockBesidePicture(QDockWidget* dock)
{
    const int before = centralWidget()->width();
    const int widthBefore = width();
    dock->show();
    // At the width it asks for, which the layout would give it later anyway.
    resizeDocks({dock}, {dock->sizeHint().width()}, Qt::Horizontal);
    if (layout())
        layout()->activate();
    const int lost = before - centralWidget()->width();
    const int room = screen()->availableGeometry().right() - frameGeometry().right();
    if (lost > 0 && room > 0)
        resize(width() + std::min(lost, room), height());
    // Its least width may have widened the window already.
    return width() - widthBefore;
}

void TForm1::setUpCellsPanel()
{
    cellsDock_->setObjectName(QStringLiteral("CellsDock"));
    cellsDock_->setWidget(cellsPanel_);
    cellsDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                            | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, cellsDock_);
    // Shown after the first count (see revealCellsPanel), or from the View menu.
    cellsDock_->hide();
    QAction* toggle = cellsDock_->toggleViewAction();
    toggle->setObjectName(QStringLiteral("CellsPanel1"));
    toggle->setText(tr("Cells panel"));
    connect(toggle, &QAction::triggered, this, [this] { cellsPanelChosen_ = true; });
    zoom_->menu()->addSeparator();
    zoom_->menu()->addAction(toggle);

    connect(cellsPanel_, &CellsPanel::filterChanged, this, &TForm1::cellFilterChanged);
    connect(cellsPanel_, &CellsPanel::selectionChanged, this, &TForm1::cellsSelected);
    connect(cellsPanel_, &CellsPanel::showNumbersToggled, this, &TForm1::showCellNumbers);
    connect(cellsPanel_, &CellsPanel::exportRequested, this, &TForm1::ExportCsv1Click);
}

void TForm1::showCountResult(bool newCount)
{
    const isletrix::CountedCells& counted = search_.counted();
    const std::int64_t leftOut = search_.LeftOut();
    leftOutPanel_->setText(leftOut > 0 ? tr("%1 left out").arg(leftOut) : QString());
    leftOutPanel_->setVisible(leftOut > 0);
    ui->Image1view->setOutline({});
    cellsPanel_->showCells(counted.table(), newCount, search_.countFilter());
    showCellNumbers();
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

void TForm1::ExportCsv1Click()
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
    });
}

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
        const int pages = isletrix::isSupportedPictureName(name) ? isletrix::pageCount(name) : 1;
        const int page = pages > 1 ? dialogs_.choosePage(this, path, pages) : 0;
        if (page >= 0)
            openPage(path, page);
    });
}

void TForm1::openPage(const QString& path, int page)
{
    previews_->cancel();
    document_.open(path.toStdString(), page);
    endSuggestions();
    smallestCellChosen_ = false;
    dialogs_.fileOpened(path);
    showOpenedPicture();
    ui->Threshold1->setEnabled(true);
    // The result of the picture before is not this one's.
    statusPanel_->clear();
    search_.forgetCount();
    showCountResult();
    // A threshold in force stays in force for the next picture.
    if (ui->Threshold1->isChecked()) {
        thresholdPanel_->setSamples(document_.samples());
        applyThreshold();
    }
    updateEditActions();
    updateLiveCount();
}

void TForm1::Threshold1Toggled(bool on)
{
    thresholdDock_->setVisible(on);
    if (on) {
        thresholdPanel_->setSamples(document_.samples());
        applyThreshold();
        return;
    }
    previews_->cancel();
    document_.setThreshold(std::nullopt);
    checkSuggestions();
    document_.showOpened();
    ui->Image1view->setPicture(document_.display());
    updateLiveCount();
}

void TForm1::applyThreshold()
{
    if (!ui->Threshold1->isChecked() || !document_.samples())
        return;
    document_.setThreshold(thresholdPanel_->rule());
    checkSuggestions();
    requestPreview();
    // A big picture's count would take a core from the preview while the
    // slider moves: it waits until the level rests. Meanwhile no count shows.
    const isletrix::Picture& lines = document_.LinesBitmap();
    if (isletrix::exceedsAreaLimit(lines.width(), lines.height())) {
        liveCounts_->cancel();
        liveCountPanel_->clear();
        liveCountDelay_->start();
    } else {
        updateLiveCount();
    }
}

void TForm1::estimateDiameter()
{
    if (!document_.samples())
        return;
    runCommand(tr("Could not estimate the cell diameter."), [this] {
        thresholdPanel_->setDiameter(isletrix::estimateDiameter(*document_.samples(), thresholdPanel_->rule()));
    });
}

void TForm1::requestPreview()
{
    if (!linesSnapshot_ || snapshotVersion_ != document_.linesVersion()) {
        linesSnapshot_ = std::make_shared<const isletrix::Picture>(document_.LinesBitmap());
        snapshotVersion_ = document_.linesVersion();
    }
    const isletrix::PixelRect& drawn = document_.linesDrawn();
    previews_->request({document_.samples(), thresholdPanel_->rule(), thresholdPanel_->level(), linesSnapshot_,
                        {drawn.left, drawn.top, drawn.right, drawn.bottom}, snapshotVersion_,
                        document_.preparedStore()});
}

void TForm1::showPreview(std::shared_ptr<PreviewRunner::Result> result)
{
    if (!document_.threshold())
        return;
    // Lines drawn while it was made would vanish: make it again with them.
    if (result->linesVersion != document_.linesVersion()) {
        requestPreview();
        return;
    }
    if (result->prepared)
        thresholdPanel_->showPrepared(result->prepared, result->level);
    isletrix::Picture shown = document_.showPreview(std::move(result->picture));
    QImage shownImage = ui->Image1view->setImage(std::move(result->image));
    previews_->recycle(std::move(shown), std::move(shownImage));
}

void TForm1::showOpenedPicture()
{
    ui->Image1view->setPicture(document_.display());
    // Each picture opens at actual size, the size the window fits to.
    zoom_->pictureOpened();
    ui->ToolButton1->setEnabled(true);
    ui->Search1->setEnabled(true);
    fitToPicture();
}

void TForm1::fitToPicture()
{
    // Size the window so the scroll area shows the whole picture without
    // scroll bars: keep what the menu, tool bar and status bar take.
    if (layout())
        layout()->activate();
    const QSize chrome = size() - centralWidget()->size();
    const int frame = 2 * ui->Image1scroll->frameWidth();
    const QSize picture(document_.display().width(), document_.display().height());
    const QSize wanted = chrome + picture + QSize(frame, frame);

    // The window keeps its position; a picture larger than the room left on
    // the screen is reached with the scroll bars.
    QSize decorations = frameGeometry().size() - size();
    // Just after the first show the window manager may not have framed the
    // window yet: leave room for a usual title bar and border.
    if (decorations.isEmpty())
        decorations = QSize(16, 40);
    const QRect screenArea = screen()->availableGeometry();
    const QPoint corner = frameGeometry().topLeft();
    const QSize room = QSize(screenArea.right() + 1 - corner.x(), screenArea.bottom() + 1 - corner.y())
                       - decorations;
    resize(wanted.boundedTo(room.expandedTo(size())));
}

void TForm1::BitBtn4Click()
{
    const QString path = dialogs_.getSavePath(this);
    if (path.isEmpty())
        return;
    runCommand(tr("Could not save the picture."), [&] {
        if (const auto written = document_.save(path.toStdString()))
            dialogs_.fileSaved(QString::fromStdString(*written));
    });
}

void TForm1::SpeedButton1Click()
{
    close();
}

void TForm1::About1Click()
{
    dialogs_.showAbout(this);
}

void TForm1::FormActivate()
{
    if (AboutShown_)
        return;
    // Set first: closing the modal box activates this window again.
    AboutShown_ = true;
    About1Click();
}

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && !AboutShown_) {
        // Show the box once the activation has been handled, not inside it.
        QMetaObject::invokeMethod(this, &TForm1::FormActivate, Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Image1viewMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos)
{
    pressedAt_ = pos;
    pressMoved_ = false;
    // A press on a proposed line may be a click on it: the line waits
    // until the pointer strays.
    pressedSuggestion_ = suggestions_.at({pos.x(), pos.y()}, suggestionReach());
    if (pressedSuggestion_ >= 0) {
        suggestionButton_ = button;
        return;
    }
    document_.press({pos.x(), pos.y()});
}

void TForm1::Image1viewMouseMove(Qt::KeyboardModifiers, QPoint pos)
{
    if (pressedSuggestion_ >= 0
        && std::max(std::abs(pos.x() - pressedAt_.x()), std::abs(pos.y() - pressedAt_.y())) > clickTolerance()) {
        // Not a click after all: a line from where the button went down.
        pressedSuggestion_ = -1;
        document_.press({pressedAt_.x(), pressedAt_.y()});
    }
    if (document_.Drawing() && pos != pressedAt_)
        pressMoved_ = true;
    runCommand(tr("Could not follow the pointer."), [&] {
        const isletrix::MoveResult result = document_.move({pos.x(), pos.y()});
        if (result.caption)
            setWindowTitle(QString::fromStdString(*result.caption));
        if (!result.drawn.isEmpty()) {
            // The count shown is of the lines before this drag.
            liveCountPanel_->clear();
            const isletrix::PixelRect& r = result.drawn;
            ui->Image1view->updatePixels(document_.display(),
                                         QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        }
    });
}

void TForm1::Image1viewMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos)
{
    if (pressedSuggestion_ >= 0) {
        const auto chosen = std::size_t(pressedSuggestion_);
        pressedSuggestion_ = -1;
        if (button != suggestionButton_ || chosen >= suggestions_.size())
            return;
        // Left: keep it or take it back; right: drop it.
        const bool changed = button == Qt::RightButton ? suggestions_.drop(chosen, document_)
                                                       : suggestions_.toggle(chosen, document_);
        if (changed)
            linesChanged();
        else
            refreshSuggestions();
        return;
    }
    const bool click = document_.Drawing() && !pressMoved_ && pos == pressedAt_ && button == Qt::LeftButton;
    if (document_.release()) {
        linesChanged(true);
        return;
    }
    if (click && !search_.counted().empty() && document_.ReadoutEnabled())
        cellsPanel_->selectCell(search_.counted().cellAt(pos.x(), pos.y()));
    if (liveCountPanel_->text().isEmpty() && !liveCountPending())
        updateLiveCount(); // a drag that changed nothing after all
}
