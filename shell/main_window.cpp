#include "main_window.h"

#include "dialogs.h"
#include "threshold_panel.h"
#include "ui_main_window.h"
#include "view_zoom.h"

#include "analysis/count/cell_count.h"
#include "analysis/files/picture_files.h"

#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>

TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::TForm1)
    , statusPanel_(new QLabel)
    , dialogs_(dialogs)
    , thresholdDock_(new QDockWidget(tr("Threshold"), this))
    , thresholdPanel_(new ThresholdPanel)
    , previews_(new PreviewRunner(this))
{
    ui->setupUi(this);
    setUpToolBar();
    setUpThresholdPanel();
    setUpZoom();
    // Centred on the screen when first shown.
    move(screen()->availableGeometry().center() - rect().center());

    // One sunken, left-aligned panel spanning the bar.
    statusPanel_->setObjectName(QStringLiteral("StatusBar1Panel"));
    statusPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusPanel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->StatusBar1->addWidget(statusPanel_, 1);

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
    thresholdDock_->setWidget(thresholdPanel_);
    // Shown and hidden by the Threshold command only.
    thresholdDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, thresholdDock_);
    thresholdDock_->hide();
    connect(ui->Threshold1, &QAction::toggled, this, &TForm1::Threshold1Toggled);
    connect(thresholdPanel_, &ThresholdPanel::changed, this, &TForm1::applyThreshold);
    connect(previews_, &PreviewRunner::ready, this, &TForm1::showPreview);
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
        const auto outcome = search_.run(document_, hooks);
        if (outcome == isletrix::SearchOutcome::TooBig) {
            dialogs_.information(this, QString::fromUtf8(isletrix::TooBigText.data(),
                                                         qsizetype(isletrix::TooBigText.size())));
            return;
        }
        // The final colouring shows at the next normal painting.
        ui->Image1view->setPicture(document_.display());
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
    dialogs_.fileOpened(path);
    showOpenedPicture();
    ui->Threshold1->setEnabled(true);
    // A threshold in force stays in force for the next picture.
    if (ui->Threshold1->isChecked()) {
        thresholdPanel_->setSamples(document_.samples());
        applyThreshold();
    }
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
    document_.showOpened();
    ui->Image1view->setPicture(document_.display());
}

void TForm1::applyThreshold()
{
    if (!ui->Threshold1->isChecked() || !document_.samples())
        return;
    document_.setThreshold(thresholdPanel_->rule());
    requestPreview();
}

void TForm1::requestPreview()
{
    if (!linesSnapshot_ || snapshotVersion_ != document_.linesVersion()) {
        linesSnapshot_ = std::make_shared<const isletrix::Picture>(document_.LinesBitmap());
        snapshotVersion_ = document_.linesVersion();
    }
    const isletrix::PixelRect& drawn = document_.linesDrawn();
    previews_->request({document_.samples(), thresholdPanel_->rule(), thresholdPanel_->level(), linesSnapshot_,
                        {drawn.left, drawn.top, drawn.right, drawn.bottom}, snapshotVersion_});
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

void TForm1::Image1viewMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint pos)
{
    document_.press({pos.x(), pos.y()});
}

void TForm1::Image1viewMouseMove(Qt::KeyboardModifiers, QPoint pos)
{
    runCommand(tr("Could not follow the pointer."), [&] {
        const isletrix::MoveResult result = document_.move({pos.x(), pos.y()});
        if (result.caption)
            setWindowTitle(QString::fromStdString(*result.caption));
        if (!result.drawn.isEmpty()) {
            const isletrix::PixelRect& r = result.drawn;
            ui->Image1view->updatePixels(document_.display(),
                                         QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        }
    });
}

void TForm1::Image1viewMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)
{
    document_.release();
}
