#pragma once

#include "analysis/picture.h"

class QPainter;

#include <QImage>
#include <QLine>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <vector>

// A cell's number written at its centroid over the picture.
struct CellNumberMark {
    std::int64_t number = 0;
    QPointF centroid; // picture pixels
};

// A proposed line over the picture: its pixels and whether it is kept.
struct LineMark {
    std::vector<isletrix::Point> pixels;
    bool kept = false;
};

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
    // Changes the image shown in place, then repaints the pixels changed
    // (a count's painting shown in stages).
    template <class Edit>
    void editImage(const QRect& changed, Edit edit)
    {
        edit(image_);
        update(widgetRect(changed & image_.rect()));
    }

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

    // Drawn over the picture on the screen only, never into it: outlines
    // (in pixel-corner coordinates, see OutlineEdge) and cell numbers.
    void setOutline(std::vector<QLine> edges);
    const std::vector<QLine>& outline() const { return outline_; }
    void setCellNumbers(std::vector<CellNumberMark> marks);
    const std::vector<CellNumberMark>& cellNumbers() const { return numbers_; }
    // Proposed lines, each pixel a square in its own colour: cyan while
    // undecided, green once kept.
    void setLineMarks(std::vector<LineMark> marks);
    const std::vector<LineMark>& lineMarks() const { return lineMarks_; }
    // Whether the numbers are written at the present zoom: they are left
    // out where there would not be room for them.
    bool numbersReadable() const;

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
    void paintPicture(QPainter& painter, const QRect& exposed);
    void paintOverlay(QPainter& painter, const QRect& exposed);

    QImage image_;
    double zoom_ = 1.0;
    std::vector<QLine> outline_;
    std::vector<CellNumberMark> numbers_;
    std::vector<LineMark> lineMarks_;
};

// 0x00BBGGRR picture colours to an opaque QImage (0xAARRGGBB).
QImage toImage(const isletrix::Picture& picture);
// The same into `image`, in its own memory when it has the size.
void copyToImage(const isletrix::Picture& picture, QImage& image);
