#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

class PictureView;
class QAction;
class QMenu;
class QScrollArea;
class QWidget;

// The View menu and Ctrl+wheel: zooms the display area in fixed steps, or to
// whatever factor fits the picture to the window, and scrolls so the picture
// point under the pointer (wheel) or at the middle of the visible area (menu)
// stays where it was.
class ViewZoom : public QObject {
    Q_OBJECT
public:
    // The zoom steps, smallest first; 1 is actual size.
    static constexpr double Steps[] = {0.125, 0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16};

    ViewZoom(PictureView* view, QScrollArea* area, QWidget* window);

    QMenu* menu() const { return menu_; }
    // A zoom as the window shows it: "200 %", "12.5 %".
    static QString zoomText(double zoom);

    // A new picture is shown at actual size; the commands work from now on.
    void pictureOpened();

    void zoomIn();
    void zoomOut();
    void actualSize();
    // The whole picture as large as the scroll area shows it without
    // scroll bars, at whatever factor that takes (at most the largest step).
    void fitToWindow();
    static double fittingZoom(QSize picture, QSize room);
    // Zooms keeping the view point `anchor` (in the scroll area's viewport)
    // over the same picture point.
    void zoomTo(double zoom, QPoint anchor);

signals:
    // A picture was shown at this zoom, or the zoom changed.
    void zoomChanged(double zoom);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(int by, QPoint anchor);
    QPoint viewportCentre() const;
    void updateActions();

    PictureView* view_;
    QScrollArea* area_;
    QMenu* menu_;
    QAction* zoomIn_;
    QAction* zoomOut_;
    QAction* actualSize_;
    QAction* fit_;
    QAction* level_; // the zoom in force, for reading only
    // Wheel turns smaller than one notch, kept until they add up to one.
    int wheelRest_ = 0;
};
