// The View menu's zoom, panels shown beside the picture and the window's
// size around the picture.
#include "main_window.h"

#include "ui_main_window.h"
#include "view_zoom.h"
#include "window_placement.h"

#include "analysis/count/cell_count.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>

#include <algorithm>

void TForm1::setUpZoom()
{
    zoom_ = new ViewZoom(ui->Image1view, ui->Image1scroll, this);
    menuBar()->insertMenu(ui->Help1->menuAction(), zoom_->menu());
    zoomPanel_ = new QLabel;
    zoomPanel_->setObjectName(QStringLiteral("ZoomPanel"));
    zoomPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    zoomPanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for "1600 %" from the start: the panels beside it stay put.
    zoomPanel_->setMinimumWidth(zoomPanel_->fontMetrics().horizontalAdvance(ViewZoom::zoomText(16)) + 10);
    connect(zoom_, &ViewZoom::zoomChanged, this,
            [this](double zoom) { zoomPanel_->setText(ViewZoom::zoomText(zoom)); });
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
    // The window moves left for it where the screen has no room on the
    // right (see keepOnScreen).
    const int lost = before - centralWidget()->width();
    if (lost > 0)
        resize(width() + lost, height());
    // Its least width may have widened the window already.
    const int grown = width() - widthBefore;
    makeRoomForPanels();
    return grown;
}

void TForm1::makeRoomForPanels()
{
    if (isMaximized() || isFullScreen())
        return;
    if (layout())
        layout()->activate();
    // Panels scroll rather than hold the window's height: each is shown
    // whole where the screen has the height.
    int missing = 0;
    for (const QDockWidget* dock : {thresholdDock_, cellsDock_})
        if (const auto* scroll = qobject_cast<const QScrollArea*>(dock->widget()); scroll && dock->isVisible())
            missing += std::max(0, scroll->widget()->minimumSizeHint().height() - scroll->viewport()->height());
    if (missing > 0)
        resize(width(), height() + missing);
    keepOnScreen();
}

QSize TForm1::frameDecorations() const
{
    const QSize decorations = frameGeometry().size() - size();
    // Just after the first show the window manager may not have framed the
    // window yet: leave room for a usual title bar and border.
    return decorations.isEmpty() ? QSize(16, 40) : decorations;
}

bool TForm1::framed() const
{
    return frameGeometry() != geometry() || QGuiApplication::platformName() == QLatin1String("offscreen");
}

void TForm1::keepOnScreen()
{
    if (isMaximized() || isFullScreen() || !screen())
        return;
    // A panel just shown may have raised the window's least size: take it
    // first, so what is checked is what will show.
    if (layout())
        layout()->activate();
    // Until the window manager has framed the window its frame is a guess,
    // and a move places the window's inside, not its frame.
    const bool known = framed();
    const QSize decorations = frameDecorations();
    const QPoint inside = known ? geometry().topLeft() - frameGeometry().topLeft()
                                : QPoint(decorations.width() / 2, decorations.height() - decorations.width() / 2);
    const QRect frame(geometry().topLeft() - inside, size() + decorations);
    const QRect kept = frameKeptInside(frame, screen()->availableGeometry());
    // Cut: the picture's room shrinks and scrolls, panels scroll too.
    if (kept.size() != frame.size())
        resize(kept.size() - decorations);
    if (kept.topLeft() != frame.topLeft())
        move(known ? kept.topLeft() : kept.topLeft() + inside);
    // Looked at again once the frame is there and the size asked for taken.
    keepOnScreenWhenFramed_ = !known;
}

bool TForm1::framedSinceKeptOnScreen() const
{
    return keepOnScreenWhenFramed_ && framed();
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
    QSize wanted = chrome + picture + QSize(frame, frame);
    // However small the picture, the tool bars and the result beside the
    // status bar's other panels show whole.
    const int result = statusPanel_->fontMetrics().horizontalAdvance(
        QString::fromStdString(isletrix::resultText(999999)));
    int statusBar = result + liveCountPanel_->minimumWidth() + zoomPanel_->minimumWidth() + 40;
    int toolBars = ui->ToolBar1->sizeHint().width();
    if (!planeBar_->isHidden()) {
        statusBar += planePanel_->sizeHint().width();
        toolBars = std::max(toolBars, planeBar_->sizeHint().width());
    }
    wanted.setWidth(std::max({wanted.width(), statusBar, toolBars}));

    // As much of the screen as the picture needs: the window moves up and
    // left to make room before the picture is left to the scroll bars.
    const QSize room = screen()->availableGeometry().size() - frameDecorations();
    resize(wanted.boundedTo(room));
    makeRoomForPanels();
}
