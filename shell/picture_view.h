#pragma once

#include "analysis/picture.h"

#include <QImage>
#include <QWidget>

// Image1view: shows the display picture with its top-left at the widget's
// origin, each picture pixel as a zoom x zoom square, and takes the
// picture's size times the zoom. Mouse events are passed on in picture
// coordinates at every zoom; while a button is down Qt keeps sending them
// here even outside the widget.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    // Shows a copy of the picture and takes its size.
    void setPicture(const isletrix::Picture& picture);
    // Shows an image made from the display picture elsewhere and hands
    // back the one shown before.
    QImage setImage(QImage image);
    // Copies a rectangle of the picture again (after a line was drawn).
    void updatePixels(const isletrix::Picture& picture, const QRect& rect);

    const QImage& image() const { return image_; }

    // Widget pixels per picture pixel (1 unless zoomed).
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    // The picture's size at a zoom, rounded up so a last, partly covered
    // pixel still shows.
    QSize zoomedSize(double zoom) const;
    // The picture pixel under a widget position: floor(pos / zoom), so a
    // fraction left of or above 0 is -1.
    QPoint pixelAt(QPointF pos) const;
    // The widget area that shows a rectangle of picture pixels.
    QRect widgetRect(const QRect& pixels) const;

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMove(Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void takeImageSize();

    QImage image_;
    double zoom_ = 1.0;
};

// 0x00BBGGRR picture colours to an opaque QImage (0xAARRGGBB).
QImage toImage(const isletrix::Picture& picture);
