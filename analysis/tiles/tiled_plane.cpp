/*
 * Settles which plane or planes of a picture file to read and hands back a factory that opens a
 * new region reader over them on each call. tiledPlane gets the file's layout, lets choosePlane
 * turn the request into addresses, and stores those in the factory. The readers it opens are
 * stacked: the file's own reader, wrapped to pull out one channel when a colour file is read as
 * grey, and wrapped again to take the maximum when several addresses were chosen.
 */
#include "analysis/tiles/tiled_plane.h"

#include "analysis/stack/stack_layout.h"

namespace isletrix {

ColourChannelRegions::ColourChannelRegions(std::unique_ptr<RegionReader> colour, int channel)
    : colour_(std::move(colour))
    , channel_(channel)
{
    path_ = colour_->path();
    width_ = colour_->width();
    height_ = colour_->height();
    kind_ = SampleKind::Grey;
    bits_ = colour_->bits();
}

void ColourChannelRegions::read(int x, int y, int cols, int rows, Raster& into)
{
    // read_ is a member overwritten by each call, so one reader must not serve two threads at
    // once.
    colour_->read(x, y, cols, rows, read_);
    into.width = cols;
    into.height = rows;
    into.kind = SampleKind::Grey;
    into.bits = read_.bits;
    into.samples.resize(read_.area());
    // Colour samples lie three to a pixel: with channel_ 1, pixel 2 comes from sample 3 * 2 + 1 =
    // 7.
    for (std::size_t i = 0; i < read_.area(); ++i)
        into.samples[i] = read_.samples[3 * i + std::size_t(channel_)];
}

MaximumRegions::MaximumRegions(std::vector<std::unique_ptr<RegionReader>> planes)
    : planes_(std::move(planes))
{
    const RegionReader& first = *planes_.front();
    path_ = first.path();
    width_ = first.width();
    height_ = first.height();
    kind_ = first.kind();
    bits_ = first.bits();
    // The deepest plane sets bits_, so planes of 8 and 16 bits report 16; size and kind must match
    // exactly.
    for (const auto& plane : planes_) {
        bits_ = std::max(bits_, plane->bits());
        if (plane->width() != width_ || plane->height() != height_ || plane->kind() != kind_)
            throw FileError(path_ + ": its z planes differ in size or kind");
    }
}

void MaximumRegions::read(int x, int y, int cols, int rows, Raster& into)
{
    planes_.front()->read(x, y, cols, rows, into);
    for (std::size_t z = 1; z < planes_.size(); ++z) {
        planes_[z]->read(x, y, cols, rows, plane_);
        raiseToMaximum(into, plane_);
    }
}

TiledPlane tiledPlane(const std::string& path, const PlaneRequest& request)
{
    TiledPlane plane;
    StackLayout layout;
    if (pictureFormatOfName(path) == PictureFormat::Tiff) {
        layout = request.page ? readPageLayout(path, *request.page) : readStackLayout(path);
    } else {
        // Only the header is read: its kind is all the layout needs.
        const std::unique_ptr<RegionReader> file = openRegionReader(path, ReadOptions{request.page.value_or(0)});
        Raster shape;
        shape.width = file->width();
        shape.height = file->height();
        shape.kind = file->kind();
        layout = layoutOfRaster(shape);
    }
    plane.chosen = choosePlane(layout, request, path);
    const bool oneColour = layout.colour && !plane.chosen.colour;
    const auto openAt = [path, oneColour, colour = layout.colour](PlaneAddress at) -> std::unique_ptr<RegionReader> {
        // For a colour file the sample is passed as -1, and at.sample picks the channel in the
        // wrapper instead.
        std::unique_ptr<RegionReader> file = openRegionReader(path, ReadOptions{at.page, colour ? -1 : at.sample});
        if (oneColour)
            return std::make_unique<ColourChannelRegions>(std::move(file), at.sample);
        return file;
    };
    // Path and addresses are captured by value, so the factory still works after this function
    // returns.
    plane.open = [openAt, addresses = plane.chosen.addresses]() -> std::unique_ptr<RegionReader> {
        if (addresses.size() == 1)
            return openAt(addresses.front());
        std::vector<std::unique_ptr<RegionReader>> planes;
        for (const PlaneAddress& at : addresses)
            planes.push_back(openAt(at));
        return std::make_unique<MaximumRegions>(std::move(planes));
    };
    return plane;
}

} // namespace isletrix
