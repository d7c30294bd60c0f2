#include "picture_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// 0x00BBGGRR to opaque 0xAARRGGBB: red and blue swap places. Written with
// masks and shifts so the compiler turns the row loop into vector code.
QRgb toRgb(isletrix::Color c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

void copyPixels(const isletrix::Picture& from, QImage& to, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const isletrix::Color* in = from.row(y);
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = rect.left(); x <= rect.right(); ++x)
            out[x] = toRgb(in[x]);
    }
}

// Pixel under the pointer; floor, so a fraction left of 0 is -1, not 0.
QPoint pixelAt(const QMouseEvent* event)
{
    const QPointF p = event->position();
    return {int(std::floor(p.x())), int(std::floor(p.y()))};
}

} // namespace

QImage toImage(const isletrix::Picture& picture)
{
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    copyPixels(picture, image, image.rect());
    return image;
}

PictureView::PictureView(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    // Moves without a button update the readout.
    setMouseTracking(true);
}

void PictureView::setPicture(const isletrix::Picture& picture)
{
    image_ = toImage(picture);
    if (!image_.isNull())
        setFixedSize(image_.size());
    update();
}

QImage PictureView::setImage(QImage image)
{
    std::swap(image_, image);
    if (!image_.isNull())
        setFixedSize(image_.size());
    update();
    return image;
}

void PictureView::updatePixels(const isletrix::Picture& picture, const QRect& rect)
{
    const QRect clipped = rect & image_.rect();
    if (clipped.isEmpty() || picture.width() != image_.width()
        || picture.height() != image_.height())
        return;
    copyPixels(picture, image_, clipped);
    update(clipped);
}

void PictureView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.drawImage(event->rect(), image_, event->rect());
}

void PictureView::mousePressEvent(QMouseEvent* event)
{
    emit mouseDown(event->button(), event->modifiers(), pixelAt(event));
}

void PictureView::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMove(event->modifiers(), pixelAt(event));
}

void PictureView::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseUp(event->button(), event->modifiers(), pixelAt(event));
}
