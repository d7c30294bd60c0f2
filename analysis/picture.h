#pragma once

#include "analysis/color.h"
#include "analysis/count/huge_pages.h"

#include <cstddef>
#include <vector>

namespace isletrix {

// Calls visit(x, y) for every pixel of the 8-connected line lineTo draws from
// `from` towards `to` (Bresenham), leaving out `to` itself; not clipped.
template <class Visit>
void forEachLinePixel(Point from, Point to, Visit&& visit)
{
    int cx = from.X;
    int cy = from.Y;
    const int dx = cx < to.X ? to.X - cx : cx - to.X;
    const int dy = -(cy < to.Y ? to.Y - cy : cy - to.Y);
    const int sx = cx < to.X ? 1 : -1;
    const int sy = cy < to.Y ? 1 : -1;
    long long err = (long long)dx + dy;
    while (cx != to.X || cy != to.Y) {
        visit(cx, cy);
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
}

enum class BrushStyle { Solid, Clear };

// A raster of 0x00BBGGRR colours with a drawing surface: one-pixel pen,
// brush and pen position. Row-major, top row first, no padding.
// Every drawing operation clips at the picture's edges.
class Picture {
public:
    Picture() = default;
    // A w x h picture, every pixel `fill`. Negative sizes count as 0.
    Picture(int width, int height, Color fill = White);

    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    std::size_t area() const { return std::size_t(width_) * std::size_t(height_); }
    bool contains(int x, int y) const
    {
        return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_);
    }

    // The pixel's colour, InvalidColor outside the picture.
    Color pixel(int x, int y) const
    {
        return contains(x, y) ? pixels_[index(x, y)] : InvalidColor;
    }
    // Sets the pixel exactly; outside the picture nothing happens.
    void setPixel(int x, int y, Color c)
    {
        if (contains(x, y))
            pixels_[index(x, y)] = c;
    }

    // Resizes keeping the overlapping pixels; new pixels are white.
    void setSize(int width, int height);
    void setWidth(int width) { setSize(width, height_); }
    void setHeight(int height) { setSize(width_, height); }

    Color penColor() const { return penColor_; }
    void setPenColor(Color c) { penColor_ = c; }
    Color brushColor() const { return brushColor_; }
    void setBrushColor(Color c) { brushColor_ = c; }
    BrushStyle brushStyle() const { return brushStyle_; }
    void setBrushStyle(BrushStyle s) { brushStyle_ = s; }
    Point penPosition() const { return penPosition_; }

    // Outline of the rectangle (0, 0, w, h) in the pen colour on columns 0
    // and w-1 and rows 0 and h-1; with a solid brush the inside
    // (1..w-2 x 1..h-2) takes the brush colour, with a clear brush it is
    // untouched.
    void frame(int w, int h);

    // Sets the pen position; draws nothing.
    void movePen(int x, int y) { penPosition_ = {x, y}; }
    // An 8-connected line in the pen colour from the pen position towards
    // (x, y), leaving out (x, y) itself; the pen then moves to (x, y).
    void lineTo(int x, int y);

    // Raw access for algorithms that walk the buffer.
    Color* data() { return pixels_.data(); }
    const Color* data() const { return pixels_.data(); }
    Color* row(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const Color* row(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }

    // Same size and pixels (pen and brush are not compared).
    friend bool samePixels(const Picture& a, const Picture& b)
    {
        return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
    }

private:
    std::size_t index(int x, int y) const
    {
        return std::size_t(y) * std::size_t(width_) + std::size_t(x);
    }

    int width_ = 0;
    int height_ = 0;
    // In huge pages: a count makes and fills several pictures' worth of
    // memory, and every 4 KiB page touched first is a trip through the
    // kernel.
    BigVector<Color> pixels_;
    Color penColor_ = Black;
    Color brushColor_ = White;
    BrushStyle brushStyle_ = BrushStyle::Solid;
    Point penPosition_;
};

} // namespace isletrix
