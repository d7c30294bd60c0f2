/*
 * Allocates and resizes a picture's pixel buffer and draws rectangles and lines into it. Size and
 * buffer change together, since row offsets are computed from the width. Drawing uses the pen and
 * brush set beforehand; frame clips its ranges up front, lineTo pixel by pixel through setPixel.
 */
#include "analysis/picture.h"

#include <algorithm>
#include <cstdlib>

namespace isletrix {

Picture::Picture(int width, int height, Color fill)
    : width_(std::max(width, 0))
    , height_(std::max(height, 0))
    , pixels_(std::size_t(width_) * std::size_t(height_), fill)
{
    // One zero side makes both zero, so setWidth(5) on an empty picture leaves it empty; growing
    // it takes setSize with both sides.
    if (width_ == 0 || height_ == 0) {
        width_ = height_ = 0;
        pixels_.clear();
    }
}

void Picture::setSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_)
        return;
    Picture resized(width, height, White);
    const int keepW = std::min(width, width_);
    const int keepH = std::min(height, height_);
    for (int y = 0; y < keepH; ++y)
        std::copy_n(row(y), keepW, resized.row(y));
    // Only size and pixels are taken over, so pen, brush and pen position survive.
    width_ = resized.width_;
    height_ = resized.height_;
    pixels_ = std::move(resized.pixels_);
}

void Picture::frame(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    // Clip the rectangle to the picture once, then work row by row.
    const int right = std::min(w, width_) ;
    const int bottom = std::min(h, height_);
    if (brushStyle_ == BrushStyle::Solid) {
        // With w = 12 on a picture 10 wide this is 10, so the brush reaches the last column; with
        // w = 1 it is 0, and the check below prevents a reversed range.
        const int innerRight = std::min(w - 1, width_);
        for (int y = 1; y < std::min(h - 1, height_); ++y)
            if (innerRight > 1)
                std::fill(row(y) + 1, row(y) + innerRight, brushColor_);
    }
    if (right <= 0 || bottom <= 0)
        return;
    std::fill(row(0), row(0) + right, penColor_);
    if (h - 1 < height_)
        std::fill(row(h - 1), row(h - 1) + right, penColor_);
    for (int y = 0; y < bottom; ++y) {
        row(y)[0] = penColor_;
        if (w - 1 < width_)
            row(y)[w - 1] = penColor_;
    }
}

void Picture::lineTo(int x, int y)
{
    forEachLinePixel(penPosition_, {x, y}, [this](int px, int py) { setPixel(px, py, penColor_); });
    penPosition_ = {x, y};
}

} // namespace isletrix
