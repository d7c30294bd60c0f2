/*
 * Builds the main window and handles its general events: the constructor runs the set-up steps,
 * then connects buttons, menu items and the picture's mouse signals to their handlers. Work that
 * would disturb an event being handled, such as opening the About box or moving the window, is
 * queued to run after it. Flags keep such work from being repeated, and runCommand turns
 * exceptions into error dialogs.
 */
#include "main_window.h"

#include "cells_panel.h"
#include "dialogs.h"
#include "threshold_panel.h"
#include "ui_main_window.h"

#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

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
    // Comes first, because the steps below use the widgets and actions it creates.
    ui->setupUi(this);
    setUpEditing();
    setUpSuggestions();
    setUpToolBar();
    setUpPlanes();
    setUpThresholdPanel();
    setUpZoom();
    setUpCellsPanel();
    // Centred on the screen when first shown.
    move(screen()->availableGeometry().center() - rect().center());
    // Comes after the other steps: planePanel_ and zoomPanel_ start as null and must have been
    // made before they are added to the bar.
    setUpStatusBar();

    // Ties a tool button and its menu item to one handler, so the two cannot drift apart.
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
    // Frees only the Ui struct with its pointers; the widgets are children of the window and go
    // with it.
    delete ui;
}

void TForm1::setUpToolBar()
{
    const QList<QAction*> ownButtons = {ui->ToolButton1, ui->ToolButton2, ui->ToolButton3, ui->ToolButton4};
    for (QAction* action : ui->ToolBar1->actions()) {
        auto* button = qobject_cast<QToolButton*>(ui->ToolBar1->widgetForAction(action));
        // The widget for a separator is no QToolButton, so the cast gives null.
        if (!button)
            continue;
        button->setAutoRaise(false); // raised, not flat
        button->setFixedSize(23, 22);
        // The window's own four have no tooltips; the buttons added since
        // say what they do.
        if (ownButtons.contains(action))
            button->installEventFilter(this);
    }
    // The bar is fixed: no menu to hide it.
    ui->ToolBar1->toggleViewAction()->setVisible(false);
}

void TForm1::setUpStatusBar()
{
    // One sunken, left-aligned panel spanning the bar.
    statusPanel_->setObjectName(QStringLiteral("StatusBar1Panel"));
    statusPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusPanel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch of 1 gives this panel the bar's spare width; the others, added without one, take
    // what they need.
    ui->StatusBar1->addWidget(statusPanel_, 1);
    ui->StatusBar1->addWidget(planePanel_);
    // Inside the panel, after the result, when the result is no longer
    // what Search would say.
    pastCountNote_ = new QLabel(tr("(before the last change)"), statusPanel_);
    pastCountNote_->setObjectName(QStringLiteral("PastCountNote"));
    pastCountNote_->hide();
    // The label gets a layout of its own so that the note can sit at its right end: the stretch
    // pushes it there, 4 pixels from the edge, while the label's text is drawn at the left.
    auto* inside = new QHBoxLayout(statusPanel_);
    inside->setContentsMargins(0, 0, 4, 0);
    inside->addStretch();
    inside->addWidget(pastCountNote_);
    leftOutPanel_->setObjectName(QStringLiteral("LeftOutPanel"));
    leftOutPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    leftOutPanel_->hide();
    ui->StatusBar1->addWidget(leftOutPanel_);
    leftOutLegend_ = new QLabel(tr("grey: left out (specks, giants, filters)"));
    leftOutLegend_->setObjectName(QStringLiteral("LeftOutLegend"));
    leftOutLegend_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    leftOutLegend_->hide();
    ui->StatusBar1->addWidget(leftOutLegend_);
    ui->StatusBar1->addWidget(liveCountPanel_);
    ui->StatusBar1->addWidget(zoomPanel_);
}

void TForm1::runCommand(const QString& failure, const std::function<void()>& command)
{
    // Nothing may escape into Qt's event loop.
    try {
        command();
    } catch (const std::exception& e) {
        // The exception's own text follows the failure message after a blank line; an exception of
        // another type has no text to show, so the handler below gives the message alone.
        dialogs_.error(this, failure + QStringLiteral("\n\n") + QString::fromStdString(e.what()));
    } catch (...) {
        dialogs_.error(this, failure);
    }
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
    // Several activations may each have queued this call before the first one ran; the later ones
    // stop here.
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
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && framedSinceKeptOnScreen()) {
        // Cleared before the call is queued, so one request leads to one move. keepOnScreen waits
        // for this event to finish, because moving or resizing the window in here would send
        // further such events from inside it.
        keepOnScreenWhenFramed_ = false;
        QMetaObject::invokeMethod(this, &TForm1::keepOnScreen, Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event here, so no tooltip appears. The filter is installed on the
    // window's own four buttons only; without it Qt would show the action's text as a tooltip.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QMainWindow::eventFilter(watched, event);
}
