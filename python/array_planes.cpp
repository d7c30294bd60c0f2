/*
 * Turns a numpy array with named or implied axes into a view of the plane to count, without
 * copying samples. arrayPlane first finds where each axis lies, then describes the array as a
 * file's stack layout so that choosePlane can pick from it, and last turns the choice into byte
 * offsets. When a maximum over z is chosen, the result holds the first plane and the offsets of
 * the others, which maximumOverZ or maskOverZ then merges. The view points into the array's own
 * memory, so the array must outlive it.
 */
#include "array_planes.h"

#include "python_errors.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace isletrix::python {

namespace py = pybind11;

namespace {

// Planes and time points are counted in ints, as a file's are.
constexpr py::ssize_t MaxStackSize = 1 << 24;

constexpr const char* AxisLetters = "TZCYXS";

std::string shapeText(const py::array& a)
{
    return py::str(a.attr("shape")).cast<std::string>();
}

// Where each axis lies in the array, -1 where it has none.
struct AxisPlaces {
    int t = -1, z = -1, c = -1, y = -1, x = -1, s = -1;

    // Any letter not listed lands on S, so a caller must check it against AxisLetters first.
    int& of(char letter)
    {
        switch (letter) {
        case 'T': return t;
        case 'Z': return z;
        case 'C': return c;
        case 'Y': return y;
        case 'X': return x;
        default: return s;
        }
    }
};

// Without axes the shape alone decides: 512 x 640 x 3 gives y 0, x 1 and s 2 where colours are
// allowed, while 3 x 512 x 640 is refused, not guessed to be channels first.
AxisPlaces placesByShape(const py::array& image, bool coloursAllowed)
{
    const bool rgb = coloursAllowed && image.ndim() == 3 && image.shape(2) == 3;
    if (image.ndim() != 2 && !rgb)
        raiseValueError("image: shape " + shapeText(image) + " is not accepted: give H x W"
                        + (coloursAllowed ? " (grey) or H x W x 3 (RGB)" : "")
                        + ", or an array isletrix.read gave (its axes say which are channels, z planes and time "
                          "points)");
    AxisPlaces places;
    places.y = 0;
    places.x = 1;
    if (rgb)
        places.s = 2;
    return places;
}

// Each letter's position becomes its axis: "CYX" gives c 0, y 1 and x 2, and leaves t, z and s at
// -1.
AxisPlaces placesByAxes(const py::array& image, const std::string& axes, bool coloursAllowed)
{
    const std::string about = "image: axes '" + axes + "' ";
    // Checked first, so that each position in the string is also a valid axis of the array in the
    // shape lookups below.
    if (axes.size() != std::size_t(image.ndim()))
        raiseValueError(about + "do not fit its shape " + shapeText(image));
    AxisPlaces places;
    for (std::size_t i = 0; i < axes.size(); ++i) {
        if (std::string_view(AxisLetters).find(axes[i]) == std::string_view::npos)
            raiseValueError(about + "are not accepted: each of T, Z, C, Y, X and S at most once, Y and X there");
        int& place = places.of(axes[i]);
        // A place already set means the letter came before, as the second Y of "YXY" does.
        if (place >= 0)
            raiseValueError(about + "are not accepted: each of T, Z, C, Y, X and S at most once, Y and X there");
        place = int(i);
    }
    if (places.y < 0 || places.x < 0)
        raiseValueError(about + "are not accepted: each of T, Z, C, Y, X and S at most once, Y and X there");
    if (places.s >= 0) {
        if (!coloursAllowed)
            raiseValueError(about + "are not accepted: a bool image has no colours (S)");
        if (image.shape(places.s) != 3)
            raiseValueError(about + "are not accepted: S holds the three colours, not "
                            + std::to_string(image.shape(places.s)) + " samples (shape " + shapeText(image) + ")");
        if (places.c >= 0)
            raiseValueError(about + "are not accepted: colours (S) of several channels (C) are not supported");
    }
    // An empty axis has no plane to choose, and the upper limit lets sizeAlong narrow these sizes
    // to int without loss.
    for (const int place : {places.t, places.z, places.c})
        if (place >= 0 && (image.shape(place) < 1 || image.shape(place) > MaxStackSize))
            raiseValueError("image: shape " + shapeText(image) + " is not accepted: " + axes[std::size_t(place)]
                            + " holds " + std::to_string(image.shape(place)) + " planes");
    return places;
}

// A missing axis counts as one plane, so the loops over time points, slices and channels still run
// once. The size must already be known to fit an int.
int sizeAlong(const py::array& image, int place)
{
    return place < 0 ? 1 : int(image.shape(place));
}

// A stride of 0 for a missing axis makes index times stride no move at all, so callers need no
// case of their own for it. Strides are in bytes and may be negative.
std::ptrdiff_t strideAlong(const py::array& image, int place)
{
    return place < 0 ? 0 : image.strides(place);
}

// The layout a file of these planes would have, for the same choice and
// messages.
StackLayout layoutOf(const py::array& image, const AxisPlaces& places, const std::vector<std::string>& names)
{
    StackLayout layout;
    layout.width = sizeAlong(image, places.x);
    layout.height = sizeAlong(image, places.y);
    layout.frames = sizeAlong(image, places.t);
    layout.slices = sizeAlong(image, places.z);
    layout.colour = places.s >= 0;
    // Colours count as three channels, so one of them can be asked for like any other channel. S
    // and C never occur together here, as placesByAxes refuses the pair.
    layout.channels = layout.colour ? 3 : sizeAlong(image, places.c);
    // Names whose number does not match the channels are dropped for empty ones, not refused.
    if (layout.colour)
        layout.channelNames = {"red", "green", "blue"};
    else if (names.size() == std::size_t(layout.channels))
        layout.channelNames = names;
    else
        layout.channelNames.assign(std::size_t(layout.channels), "");
    // Addresses stand for the array's planes: a plane's index, its sample
    // the channel.
    int index = 0;
    // Channels run fastest, then z, then time: with 2 time points, 3 slices and 2 channels, the
    // plane at t 1, z 2, c 1 gets index 1 * 6 + 2 * 2 + 1 = 11, the last of the 12.
    for (int t = 0; t < layout.frames; ++t)
        for (int z = 0; z < layout.slices; ++z)
            for (int c = 0; c < layout.channels; ++c)
                layout.planes.push_back({index++, c});
    return layout;
}

} // namespace

ArrayPlane arrayPlane(const py::array& image, const std::optional<std::string>& axes,
                      const std::vector<std::string>& names, const PlaneRequest& request, bool coloursAllowed)
{
    const AxisPlaces places = axes ? placesByAxes(image, *axes, coloursAllowed) : placesByShape(image, coloursAllowed);
    // Must come before layoutOf, which narrows both sizes to int.
    if (image.shape(places.y) > INT_MAX || image.shape(places.x) > INT_MAX)
        raiseValueError("image: shape " + shapeText(image) + " is too large");
    if (request.page)
        raiseValueError("page picks a page of a file: give the file's path, or index the array");
    const StackLayout layout = layoutOf(image, places, names);

    ArrayPlane plane;
    plane.chosen = choosePlane(layout, request, "image");
    const ChosenPlane& chosen = plane.chosen;
    // The start of the plane is reached by adding one byte offset per axis. In a C-ordered uint16
    // array of 5 x 100 x 200 with axes TYX, a time step is 100 * 200 * 2 = 40000 bytes, so time 3
    // starts at 120000.
    const auto* data = static_cast<const unsigned char*>(image.data());
    data += std::ptrdiff_t(chosen.time) * strideAlong(image, places.t);
    if (chosen.channel >= 0)
        data += std::ptrdiff_t(chosen.channel) * strideAlong(image, layout.colour ? places.s : places.c);
    const std::ptrdiff_t zStride = strideAlong(image, places.z);
    // A negative z means the maximum over all slices: data stays on slice 0 and the offsets of
    // slices 1 and up are listed. With a single slice the list stays empty, and callers then read
    // the view as one plane.
    if (chosen.z >= 0)
        data += std::ptrdiff_t(chosen.z) * zStride;
    else
        for (int z = 1; z < layout.slices; ++z)
            plane.zOffsets.push_back(std::ptrdiff_t(z) * zStride);

    StridedView& view = plane.view;
    view.data = data;
    view.height = layout.height;
    view.width = layout.width;
    view.rowStride = image.strides(places.y);
    view.columnStride = image.strides(places.x);
    // Otherwise the view keeps its default of one channel, and data already points at the chosen
    // channel's samples.
    if (chosen.colour) {
        view.channels = 3;
        view.channelStride = image.strides(places.s);
    }
    return plane;
}

// Starts from the first plane and raises it by one other plane at a time, so the stack is never
// held as rasters all at once.
Raster maximumOverZ(const ArrayPlane& plane, int bytesPerSample)
{
    Raster maximum = samplesRaster(plane.view, bytesPerSample);
    for (const std::ptrdiff_t offset : plane.zOffsets) {
        StridedView other = plane.view;
        other.data += offset;
        raiseToMaximum(maximum, samplesRaster(other, bytesPerSample));
    }
    return maximum;
}

Picture maskOverZ(const ArrayPlane& plane)
{
    const StridedView& view = plane.view;
    // Starts at all zeros, which the OR below relies on.
    std::vector<unsigned char> any(std::size_t(view.width) * std::size_t(view.height));
    const auto orPlane = [&](const unsigned char* data) {
        for (int y = 0; y < view.height; ++y) {
            const unsigned char* in = data + std::ptrdiff_t(y) * view.rowStride;
            unsigned char* out = any.data() + std::size_t(y) * std::size_t(view.width);
            for (int x = 0; x < view.width; ++x)
                out[x] |= in[std::ptrdiff_t(x) * view.columnStride] != 0;
        }
    };
    orPlane(view.data);
    for (const std::ptrdiff_t offset : plane.zOffsets)
        orPlane(view.data + offset);
    // The merged bytes lie row after row without gaps, so they can go through maskPicture like an
    // ordinary bool array. The buffer lives until the picture has been made.
    StridedView packed;
    packed.data = any.data();
    packed.width = view.width;
    packed.height = view.height;
    packed.rowStride = view.width;
    packed.columnStride = 1;
    return maskPicture(packed);
}

} // namespace isletrix::python
