// The View menu's zoom, panels shown beside the picture and the window's
// size around the picture.
#include "main_window.h"

#include "ui_main_window.h"
#include "view_zoom.h"

#include <QDockWidget>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

void TForm1::setUpZoom()
{
    zoom_ = new ViewZoom(ui->Image1view, ui->Image1scroll, this);
    menuBar()->insertMenu(ui->Help1->menuAction(), zoom_->menu());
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
