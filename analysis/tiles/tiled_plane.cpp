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
    colour_->read(x, y, cols, rows, read_);
    into.width = cols;
    into.height = rows;
    into.kind = SampleKind::Grey;
    into.bits = read_.bits;
    into.samples.resize(read_.area());
    for (std::size_t i = 0; i < read_.area(); ++i)
        into.samples[i] = read_.samples[3 * i + std::size_t(channel_)];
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
    if (plane.chosen.addresses.size() != 1)
        throw FileError(path + ": the maximum over z is not counted in tiles");
    const PlaneAddress at = plane.chosen.addresses.front();
    const bool oneColour = layout.colour && !plane.chosen.colour;
    const ReadOptions options{at.page, layout.colour ? -1 : at.sample};
    plane.open = [path, options, oneColour, at]() -> std::unique_ptr<RegionReader> {
        std::unique_ptr<RegionReader> file = openRegionReader(path, options);
        if (oneColour)
            return std::make_unique<ColourChannelRegions>(std::move(file), at.sample);
        return file;
    };
    return plane;
}

} // namespace isletrix
