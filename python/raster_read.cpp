/*
 * Reads a picture file into one numpy array, with its axes and channel names. A file whose name is
 * not a TIFF's is read once as a single page, and its layout is made from that raster; for a TIFF
 * the layout comes first and gives the plane addresses in array order. A lone plane becomes the
 * array directly, while several are copied one after another into an array made beforehand, each
 * checked against the first. File work runs without the interpreter lock, and its failures are
 * turned into Python exceptions once the lock is held again.
 */
#include "raster_read.h"

#include "analysis/files/picture_files.h"
#include "analysis/stack/stack_layout.h"
#include "numpy_out.h"
#include "python_errors.h"

#include <pybind11/stl.h>

#include <cstring>
#include <vector>

namespace isletrix::python {

namespace {

// A plane as the layout stores it: a colour page whole, or one sample.
Raster readPlane(const std::string& path, const StackLayout& layout, const PlaneAddress& at)
{
    if (layout.colour)
        return readRaster(path, ReadOptions{at.page});
    return readRaster(path, ReadOptions{at.page, at.sample});
}

// The addresses of every plane in the array's order: time, z, channel (a
// colour page once for its three channels).
std::vector<PlaneAddress> planesInOrder(const StackLayout& layout)
{
    // With 2 frames, 3 slices and 2 channels this gives 12 addresses, and channel 1 of slice 2 in
    // frame 0 is at index 5. The index is also the plane's place in the stack array.
    std::vector<PlaneAddress> planes;
    for (int t = 0; t < layout.frames; ++t)
        for (int z = 0; z < layout.slices; ++z) {
            if (layout.colour) {
                planes.push_back(layout.colourAt(z, t));
                continue;
            }
            for (int c = 0; c < layout.channels; ++c)
                planes.push_back(layout.at(c, z, t));
        }
    return planes;
}

// Takes the lengths in the order that axes() names them. That order has to agree with
// planesInOrder, since planes are placed by their index alone.
std::vector<py::ssize_t> shapeOf(const StackLayout& layout)
{
    std::vector<py::ssize_t> shape;
    for (const char axis : layout.axes()) {
        switch (axis) {
        case 'T': shape.push_back(layout.frames); break;
        case 'Z': shape.push_back(layout.slices); break;
        case 'C': shape.push_back(layout.channels); break;
        case 'Y': shape.push_back(layout.height); break;
        case 'X': shape.push_back(layout.width); break;
        case 'S': shape.push_back(3); break;
        default: break;
        }
    }
    return shape;
}

// Gives exactly one name per channel: missing names become empty strings and surplus ones are cut.
std::vector<std::string> namesOf(const StackLayout& layout)
{
    std::vector<std::string> names = layout.channelNames;
    names.resize(std::size_t(layout.channels));
    return names;
}

// What every plane of a stack must share with its first.
struct PlaneForm {
    int width = 0;
    int height = 0;
    SampleKind kind = SampleKind::Grey;
    int bits = 8;
};

// Depth is compared only as above 8 bits or not, because that alone decides the bytes per sample.
// Planes that pass all fill the same number of bytes, which copyPlane relies on, as it is given no
// size for its target.
void checkLikeFirst(const std::string& path, const PlaneForm& first, const Raster& plane, const PlaneAddress& at)
{
    const bool wide = first.bits > 8;
    if (plane.width == first.width && plane.height == first.height && plane.kind == first.kind
        && (plane.bits > 8) == wide)
        return;
    throw FileError(path + ": page " + std::to_string(at.page + 1) + " is " + std::to_string(plane.width) + " x "
                    + std::to_string(plane.height) + (plane.kind != first.kind ? " of another kind" : "")
                    + ((plane.bits > 8) != wide ? (wide ? " of 8 bits" : " of 16 bits") : "") + ", not "
                    + std::to_string(first.width) + " x " + std::to_string(first.height) + " of "
                    + (wide ? "16" : "8") + " bits as the stack's first plane");
}

void copyPlane(const Raster& plane, void* into)
{
    if (plane.bits > 8) {
        std::memcpy(into, plane.samples.data(), plane.samples.size() * sizeof(std::uint16_t));
        return;
    }
    auto* out = static_cast<std::uint8_t*>(into);
    for (std::size_t i = 0; i < plane.samples.size(); ++i)
        out[i] = std::uint8_t(plane.samples[i]);
}

} // namespace

py::tuple readPictureFile(const std::string& path, std::optional<int> page)
{
    if (page && *page < 1)
        raiseValueError("page needs a page number from 1, not '" + std::to_string(*page) + "'");
    StackLayout layout;
    std::vector<PlaneAddress> planes;
    Raster first;
    // On a failure the lock is taken back as the exception leaves this block, so raiseAsPython may
    // set the Python error.
    try {
        py::gil_scoped_release released;
        if (pictureFormatOfName(path) != PictureFormat::Tiff) {
            // One page, read once.
            first = readRaster(path, ReadOptions{page.value_or(1) - 1});
            layout = layoutOfRaster(first);
            planes = {PlaneAddress{}};
        } else {
            layout = page ? readPageLayout(path, *page - 1) : readStackLayout(path);
            planes = planesInOrder(layout);
            first = readPlane(path, layout, planes.front());
        }
    } catch (...) {
        raiseAsPython(WorkOn::File, path);
    }
    const std::string axes = layout.axes();
    const std::vector<std::string> names = namesOf(layout);
    // The samples are moved out of first here, which is fine because nothing after this return
    // needs them.
    if (planes.size() == 1)
        return py::make_tuple(rasterArray(std::move(first)), axes, names);

    const bool wide = first.bits > 8;
    const PlaneForm form{first.width, first.height, first.kind, first.bits};
    py::array stack(wide ? py::dtype::of<std::uint16_t>() : py::dtype::of<std::uint8_t>(), shapeOf(layout));
    auto* out = static_cast<unsigned char*>(stack.mutable_data());
    // A grey plane of 100 x 50 has 5000 samples: 5000 bytes at 8 bits and 10000 above, where plane
    // 3 then starts at byte 30000.
    const std::size_t planeBytes = first.samples.size() * (wide ? 2 : 1);
    try {
        py::gil_scoped_release released;
        copyPlane(first, out);
        first.samples = {};
        for (std::size_t i = 1; i < planes.size(); ++i) {
            const Raster plane = readPlane(path, layout, planes[i]);
            // Must come before the copy: a larger plane would write into the next one's place or
            // past the array's end.
            checkLikeFirst(path, form, plane, planes[i]);
            copyPlane(plane, out + i * planeBytes);
        }
    } catch (...) {
        raiseAsPython(WorkOn::File, path);
    }
    return py::make_tuple(stack, axes, names);
}

} // namespace isletrix::python
