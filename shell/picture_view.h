#pragma once

#include "analysis/picture.h"

#include <QImage>
#include <QWidget>

// Image1view: shows the display picture at 1:1 with its top-left at the
// widget's origin and takes the picture's size. Mouse events are passed on
// in picture coordinates; while a button is down Qt keeps sending them here
// even outside the widget.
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
    QImage image_;
};

// 0x00BBGGRR picture colours to an opaque QImage (0xAARRGGBB).
QImage toImage(const isletrix::Picture& picture);
