#include "picture_view.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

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
    // Into the image shown when it has the size: the count's progress shows
    // many pictures in a row.
    if (image_.width() == picture.width() && image_.height() == picture.height()
        && image_.format() == QImage::Format_RGB32)
        copyPixels(picture, image_, image_.rect());
    else
        image_ = toImage(picture);
    takeImageSize();
    update();
}

QImage PictureView::setImage(QImage image)
{
    std::swap(image_, image);
    takeImageSize();
    update();
    return image;
}

void PictureView::takeImageSize()
{
    if (!image_.isNull())
        setFixedSize(zoomedSize(zoom_));
}

void PictureView::setZoom(double zoom)
{
    if (zoom == zoom_ || !(zoom > 0))
        return;
    zoom_ = zoom;
    takeImageSize();
    update();
}

QSize PictureView::zoomedSize(double zoom) const
{
    return {int(std::ceil(image_.width() * zoom)), int(std::ceil(image_.height() * zoom))};
}

QPoint PictureView::pixelAt(QPointF pos) const
{
    return {int(std::floor(pos.x() / zoom_)), int(std::floor(pos.y() / zoom_))};
}

QRect PictureView::widgetRect(const QRect& pixels) const
{
    if (zoom_ == 1.0)
        return pixels;
    const int left = int(std::floor(pixels.left() * zoom_));
    const int top = int(std::floor(pixels.top() * zoom_));
    const int right = int(std::ceil((pixels.right() + 1) * zoom_));
    const int bottom = int(std::ceil((pixels.bottom() + 1) * zoom_));
    return {left, top, right - left, bottom - top};
}

void PictureView::updatePixels(const isletrix::Picture& picture, const QRect& rect)
{
    const QRect clipped = rect & image_.rect();
    if (clipped.isEmpty() || picture.width() != image_.width()
        || picture.height() != image_.height())
        return;
    copyPixels(picture, image_, clipped);
    update(widgetRect(clipped));
}

void PictureView::setOutline(std::vector<QLine> edges)
{
    outline_ = std::move(edges);
    update();
}

void PictureView::setCellNumbers(std::vector<CellNumberMark> marks)
{
    numbers_ = std::move(marks);
    update();
}

void PictureView::setLineMarks(std::vector<LineMark> marks)
{
    lineMarks_ = std::move(marks);
    update();
}

bool PictureView::numbersReadable() const
{
    if (numbers_.empty() || image_.isNull())
        return false;
    // Room for a label of a few digits around every cell on average: with
    // less they would cover each other and the picture, and writing
    // hundreds of thousands of them would stall the display.
    const QFontMetrics metrics(font());
    const double label = double(metrics.horizontalAdvance(QStringLiteral("0000"))) * metrics.height();
    const double perCell = double(image_.width()) * image_.height() * zoom_ * zoom_ / double(numbers_.size());
    return perCell >= 2 * label;
}

void PictureView::paintOverlay(QPainter& painter, const QRect& exposed)
{
    if (!outline_.empty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Dark under bright: seen on any colour.
        QPainterPath path;
        const QRectF shown = QRectF(exposed).adjusted(-2, -2, 2, 2);
        for (const QLine& edge : outline_) {
            const QPointF a(edge.x1() * zoom_, edge.y1() * zoom_);
            const QPointF b(edge.x2() * zoom_, edge.y2() * zoom_);
            if (!shown.intersects(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1)))
                continue;
            path.moveTo(a);
            path.lineTo(b);
        }
        painter.strokePath(path, QPen(Qt::black, 3));
        painter.strokePath(path, QPen(QColor(255, 255, 0), 1));
        painter.restore();
    }
    if (!lineMarks_.empty()) {
        // At least a screen pixel each, so a line shows when zoomed out.
        const double side = std::max(zoom_, 1.0);
        const QRectF shown = QRectF(exposed).adjusted(-side, -side, side, side);
        for (const LineMark& mark : lineMarks_) {
            const QColor colour = mark.kept ? QColor(0, 200, 0) : QColor(0, 230, 255);
            for (const isletrix::Point p : mark.pixels) {
                const QRectF square(p.X * zoom_, p.Y * zoom_, side, side);
                if (shown.contains(square.topLeft()))
                    painter.fillRect(square, colour);
            }
        }
    }
    if (numbersReadable()) {
        painter.save();
        const QFontMetrics metrics(font());
        const QRectF shown = QRectF(exposed).adjusted(-metrics.height() * 4, -metrics.height(),
                                                      metrics.height() * 4, metrics.height());
        for (const CellNumberMark& mark : numbers_) {
            const QPointF at((mark.centroid.x() + 0.5) * zoom_, (mark.centroid.y() + 0.5) * zoom_);
            if (!shown.contains(at))
                continue;
            const QString text = QString::number(mark.number);
            const QRectF box(at.x() - metrics.horizontalAdvance(text) / 2.0 - 1, at.y() - metrics.height() / 2.0,
                             metrics.horizontalAdvance(text) + 2, metrics.height());
            painter.fillRect(box, QColor(0, 0, 0, 160));
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, text);
        }
        painter.restore();
    }
}

void PictureView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    paintPicture(painter, exposed);
    paintOverlay(painter, exposed);
}

void PictureView::paintPicture(QPainter& painter, const QRect& exposed)
{
    if (zoom_ == 1.0) {
        painter.drawImage(exposed, image_, exposed);
        return;
    }
    if (zoom_ < 1.0 || zoom_ != std::floor(zoom_)) {
        // Each view pixel shows the picture pixel the pointer reports there
        // (a fitted factor is no whole number, and scaling by the painter
        // would round some squares the other way).
        const QRect shown = exposed & rect();
        if (shown.isEmpty())
            return;
        std::vector<int> columns(std::size_t(shown.width()));
        for (int x = 0; x < shown.width(); ++x)
            columns[std::size_t(x)] = std::min(int(std::floor((shown.x() + x) / zoom_)), image_.width() - 1);
        QImage sampled(shown.size(), QImage::Format_RGB32);
        for (int y = 0; y < shown.height(); ++y) {
            const int row = std::min(int(std::floor((shown.y() + y) / zoom_)), image_.height() - 1);
            const auto* in = reinterpret_cast<const QRgb*>(image_.constScanLine(row));
            auto* out = reinterpret_cast<QRgb*>(sampled.scanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                out[x] = in[columns[std::size_t(x)]];
        }
        painter.drawImage(shown.topLeft(), sampled);
        return;
    }
    // Only the picture pixels that reach the exposed area are scaled, so a
    // large picture costs no more than the area shown. No smoothing: every
    // pixel stays a sharp square.
    const QRect source = QRect(pixelAt(exposed.topLeft()), pixelAt(exposed.bottomRight())) & image_.rect();
    if (source.isEmpty())
        return;
    painter.drawImage(QRectF(source.x() * zoom_, source.y() * zoom_, source.width() * zoom_,
                             source.height() * zoom_),
                      image_, source);
}

void PictureView::mousePressEvent(QMouseEvent* event)
{
    emit mouseDown(event->button(), event->modifiers(), pixelAt(event->position()));
}

void PictureView::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMove(event->modifiers(), pixelAt(event->position()));
}

void PictureView::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseUp(event->button(), event->modifiers(), pixelAt(event->position()));
}
