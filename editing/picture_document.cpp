#include "picture_document.h"

#include "picture_file.h"
#include "readout.h"

#include "analysis/count/cell_count.h"
#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"

#include <algorithm>
#include <stdexcept>

namespace isletrix {

namespace {

// The pixels a line from `from` to `to` can touch, clipped to the picture.
PixelRect lineBounds(Point from, Point to, const Picture& picture)
{
    PixelRect r{std::max(std::min(from.X, to.X), 0), std::max(std::min(from.Y, to.Y), 0),
                std::min(std::max(from.X, to.X) + 1, picture.width()),
                std::min(std::max(from.Y, to.Y) + 1, picture.height())};
    return r.isEmpty() ? PixelRect{} : r;
}

PixelRect unite(const PixelRect& a, const PixelRect& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

} // namespace

void PictureDocument::open(const std::string& path, int page)
{
    if (!isSupportedPictureName(path))
        throw FileError(path + ": not a picture Isletrix reads (the name must end in "
                        + supportedPictureExtensions() + ")");
    Picture picture;
    auto samples = std::make_shared<Raster>();
    if (hasBmpExtension(path)) {
        picture = readBmpFile(path);
        *samples = rasterFromPicture(picture);
    } else {
        *samples = readRaster(path, ReadOptions{page});
        picture = toDisplayPicture(*samples);
    }

    // Nothing changes until the file has loaded.
    Picture lines = blankLines(picture.width(), picture.height());
    frameWorkPicture(picture, lines.width(), lines.height());
    display_ = std::move(picture);
    LinesBitmap_ = std::move(lines);
    PictureFileName_ = path;
    samples_ = std::move(samples);
    Page_ = page;
    threshold_.reset();
    ++linesVersion_;
    linesDrawn_ = {};
}

std::optional<std::string> PictureDocument::save(const std::string& path) const
{
    if (display_.isEmpty())
        return std::nullopt;
    const std::string target = withBmpExtension(path);
    savePictureFile(display_, target);
    return target;
}

void PictureDocument::press(Point p)
{
    Drawing_ = true;
    display_.movePen(p.X, p.Y);
    LinesBitmap_.movePen(p.X, p.Y);
}

MoveResult PictureDocument::move(Point p)
{
    MoveResult result;
    if (!ReadoutEnabled_)
        return result;
    result.caption = readoutText(p, display_.pixel(p.X, p.Y));
    if (samples_ && samples_->kind == SampleKind::Grey && samples_->bits > 8
        && unsigned(p.X) < unsigned(samples_->width) && unsigned(p.Y) < unsigned(samples_->height))
        *result.caption += sampleText(samples_->row(p.Y)[p.X]);
    if (Drawing_) {
        const Point from = display_.penPosition();
        ++linesVersion_;
        LinesBitmap_.lineTo(p.X, p.Y);
        display_.lineTo(p.X, p.Y);
        result.drawn = lineBounds(from, p, display_);
        linesDrawn_ = unite(linesDrawn_, result.drawn);
    }
    return result;
}

void PictureDocument::showSnapshot(const Picture& work)
{
    showPreview(work);
}

Picture PictureDocument::showPreview(Picture preview)
{
    // Keep the display's own pen: a drag goes on over the new pixels in black.
    const Point pen = display_.penPosition();
    std::swap(display_, preview);
    display_.setPenColor(Black);
    display_.movePen(pen.X, pen.Y);
    return preview;
}

void PictureDocument::showOpened()
{
    if (!samples_)
        return;
    Picture opened = toDisplayPicture(*samples_);
    prepareWorkPicture(opened, LinesBitmap_);
    showPreview(std::move(opened));
}

} // namespace isletrix
