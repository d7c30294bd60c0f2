#include "view_zoom.h"

#include "picture_view.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// One notch of a usual mouse wheel.
constexpr int Notch = 120;

constexpr int StepCount = int(std::size(ViewZoom::Steps));

// The step `by` steps from `zoom`, which need not be a step itself (a fit):
// the first step in is the next larger one, the first step out the next
// smaller one.
double steppedZoom(double zoom, int by)
{
    const double* steps = std::begin(ViewZoom::Steps);
    const int above = int(std::upper_bound(steps, steps + StepCount, zoom) - steps);
    const int below = int(std::lower_bound(steps, steps + StepCount, zoom) - steps) - 1;
    const int index = by > 0 ? above + by - 1 : by < 0 ? below + by + 1 : std::clamp(above - 1, 0, StepCount - 1);
    return steps[std::clamp(index, 0, StepCount - 1)];
}

} // namespace

ViewZoom::ViewZoom(PictureView* view, QScrollArea* area, QWidget* window)
    : QObject(window)
    , view_(view)
    , area_(area)
    , menu_(new QMenu(tr("&View"), window))
{
    menu_->setObjectName(QStringLiteral("View1"));
    level_ = menu_->addAction(tr("Zoom: %1").arg(zoomText(1)));
    level_->setObjectName(QStringLiteral("ZoomLevel1"));
    level_->setEnabled(false);
    menu_->addSeparator();
    const auto item = [this](const char* name, const QString& text, QList<QKeySequence> keys,
                             void (ViewZoom::*handler)()) {
        QAction* action = menu_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    zoomIn_ = item("ZoomIn1", tr("Zoom &in"), {QKeySequence::ZoomIn, QKeySequence(tr("Ctrl+="))},
                   &ViewZoom::zoomIn);
    zoomOut_ = item("ZoomOut1", tr("Zoom &out"), {QKeySequence::ZoomOut}, &ViewZoom::zoomOut);
    actualSize_ = item("ActualSize1", tr("&Actual size (100 %)"), {QKeySequence(tr("Ctrl+0"))},
                       &ViewZoom::actualSize);
    fit_ = item("FitToWindow1", tr("&Fit to window"), {}, &ViewZoom::fitToWindow);

    // The wheel over the picture, and over the empty area beside a small one.
    view_->installEventFilter(this);
    area_->viewport()->installEventFilter(this);
}

QString ViewZoom::zoomText(double zoom)
{
    return tr("%1 %").arg(QString::number(zoom * 100, 'g', 4));
}

void ViewZoom::pictureOpened()
{
    view_->setZoom(1);
    updateActions();
}

void ViewZoom::zoomIn()
{
    step(1, viewportCentre());
}

void ViewZoom::zoomOut()
{
    step(-1, viewportCentre());
}

void ViewZoom::actualSize()
{
    zoomTo(1, viewportCentre());
}

void ViewZoom::fitToWindow()
{
    const int frame = 2 * area_->frameWidth();
    const QSize room = area_->size() - QSize(frame, frame);
    const QSize picture = view_->image().size();
    if (picture.isEmpty() || room.isEmpty())
        return;
    zoomTo(fittingZoom(picture, room), viewportCentre());
}

double ViewZoom::fittingZoom(QSize picture, QSize room)
{
    double zoom = std::min(double(room.width()) / picture.width(), double(room.height()) / picture.height());
    zoom = std::clamp(zoom, 1.0 / 1024, Steps[StepCount - 1]);
    // The view rounds its size up: a factor a rounding error too large
    // would bring back a scroll bar.
    const auto fits = [&](double z) {
        return std::ceil(picture.width() * z) <= room.width() && std::ceil(picture.height() * z) <= room.height();
    };
    for (int tries = 0; tries < 16 && !fits(zoom); ++tries)
        zoom = std::nextafter(zoom, 0.0);
    return zoom;
}

void ViewZoom::step(int by, QPoint anchor)
{
    zoomTo(steppedZoom(view_->zoom(), by), anchor);
}

void ViewZoom::zoomTo(double zoom, QPoint anchor)
{
    const QSize size = view_->zoomedSize(zoom);
    // A widget cannot be larger than this.
    if (view_->image().isNull() || size.width() > QWIDGETSIZE_MAX || size.height() > QWIDGETSIZE_MAX)
        return;
    const QPoint inView = anchor - view_->pos();
    const QPoint pixel = view_->pixelAt(inView);
    // The middle of the view pixel under the anchor, in picture pixels.
    const QPointF point = (QPointF(inView) + QPointF(0.5, 0.5)) / view_->zoom();
    view_->setZoom(zoom);

    // Where that point lies in the resized view. Scrolling moves by whole
    // view pixels, so when a picture pixel is at least a view pixel wide,
    // stay inside it: the pixel under the anchor is the one before.
    const auto place = [zoom](double at, int pixel) {
        long placed = std::lround(at * zoom - 0.5);
        if (zoom >= 1)
            placed = std::clamp(placed, long(std::ceil(pixel * zoom)), long(std::ceil((pixel + 1) * zoom)) - 1);
        return int(placed);
    };
    // The view has its new size, so the bars have their new ranges.
    area_->horizontalScrollBar()->setValue(place(point.x(), pixel.x()) - anchor.x());
    area_->verticalScrollBar()->setValue(place(point.y(), pixel.y()) - anchor.y());
    updateActions();
}

QPoint ViewZoom::viewportCentre() const
{
    return area_->viewport()->rect().center();
}

void ViewZoom::updateActions()
{
    const bool shown = !view_->image().isNull();
    zoomIn_->setEnabled(shown && view_->zoom() < Steps[StepCount - 1]);
    zoomOut_->setEnabled(shown && view_->zoom() > Steps[0]);
    actualSize_->setEnabled(shown);
    fit_->setEnabled(shown);
    level_->setText(tr("Zoom: %1").arg(zoomText(view_->zoom())));
    emit zoomChanged(view_->zoom());
}

bool ViewZoom::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Without Ctrl the wheel scrolls as usual.
    if (!(wheel->modifiers() & Qt::ControlModifier) || view_->image().isNull())
        return false;
    const QPoint at = wheel->position().toPoint();
    const QPoint anchor = watched == view_ ? view_->mapTo(area_->viewport(), at) : at;
    wheelRest_ += wheel->angleDelta().y();
    const int notches = wheelRest_ / Notch;
    wheelRest_ -= notches * Notch;
    if (notches != 0)
        step(notches, anchor);
    return true;
}
