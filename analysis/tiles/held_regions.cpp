/*
 * Serves regions from a shared raster that may be just a part of a larger picture, by moving
 * picture coordinates to the raster's own and copying rows.
 */
#include "analysis/tiles/held_regions.h"

#include <algorithm>
#include <stdexcept>

namespace isletrix {

HeldRegions::HeldRegions(std::shared_ptr<const Raster> samples, std::string name, int left, int top,
                         int pictureWidth, int pictureHeight)
    : samples_(std::move(samples))
    , left_(left)
    , top_(top)
{
    // The pointer must not be null, as it is dereferenced here and on each read.
    checkRaster(*samples_);
    path_ = std::move(name);
    width_ = pictureWidth < 0 ? samples_->width : pictureWidth;
    height_ = pictureHeight < 0 ? samples_->height : pictureHeight;
    kind_ = samples_->kind;
    bits_ = samples_->bits;
}

void HeldRegions::read(int x, int y, int cols, int rows, Raster& into)
{
    // With top_ at 512, picture row 600 is row 88 of the raster.
    copyRegion(*samples_, x - left_, y - top_, cols, rows, into);
}

void copyRegion(const Raster& from, int x, int y, int cols, int rows, Raster& into)
{
    // Subtracting on the right keeps x + cols from overflowing. The test comes before `into` is
    // touched, so a refused region leaves it as it was.
    if (x < 0 || y < 0 || cols < 0 || rows < 0 || x > from.width - cols || y > from.height - rows)
        throw std::invalid_argument("region outside the picture");
    into.width = cols;
    into.height = rows;
    into.kind = from.kind;
    into.bits = from.bits;
    const std::size_t channels = std::size_t(from.channels());
    into.samples.resize(std::size_t(cols) * std::size_t(rows) * channels);
    for (int r = 0; r < rows; ++r) {
        const std::uint16_t* source = from.row(y + r) + std::size_t(x) * channels;
        std::copy(source, source + std::size_t(cols) * channels, into.row(r));
    }
}

} // namespace isletrix
