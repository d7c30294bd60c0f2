// isletrix._core: the counting core over numpy arrays. The package's Python
// layer (isletrix/__init__.py) gives it its keywords and documentation.

#include "array_count.h"
#include "array_views.h"
#include "numpy_out.h"
#include "python_errors.h"
#include "raster_read.h"

#include "analysis/fill_colors.h"
#include "cli/count_options.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace isletrix;
using namespace isletrix::python;

namespace {

// numpy's type numbers of the accepted dtypes.
constexpr int NumpyBool = 0;
constexpr int NumpyUint8 = 2;
constexpr int NumpyUint16 = 4;

std::string text(const py::handle& object)
{
    return py::str(object).cast<std::string>();
}

std::string shapeText(const py::array& a)
{
    return text(a.attr("shape"));
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

bool nativeOrder(const py::dtype& type)
{
    const char order = type.byteorder();
    return order == '=' || order == '|' || (order == '<') == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
}

// The accepted dtype's sample size in bytes (bool: 0), or TypeError.
int sampleBytes(const py::array& image)
{
    const py::dtype type = image.dtype();
    if (nativeOrder(type)) {
        switch (type.num()) {
        case NumpyBool: return 0;
        case NumpyUint8: return 1;
        case NumpyUint16: return 2;
        default: break;
        }
    }
    raiseTypeError("image: dtype " + text(type) + " (" + text(type.attr("str"))
                   + ") is not accepted: give bool (True for a cell pixel), uint8 or uint16");
}

StridedView viewOf(const py::array& a, const char* name, bool rgbAllowed)
{
    const bool rgb = rgbAllowed && a.ndim() == 3 && a.shape(2) == 3;
    if (a.ndim() != 2 && !rgb)
        raiseValueError(std::string(name) + ": shape " + shapeText(a) + " is not accepted: give H x W"
                        + (rgbAllowed ? " (grey) or H x W x 3 (RGB)" : ""));
    if (a.shape(0) > INT_MAX || a.shape(1) > INT_MAX)
        raiseValueError(std::string(name) + ": shape " + shapeText(a) + " is too large");
    StridedView view;
    view.data = static_cast<const unsigned char*>(a.data());
    view.height = int(a.shape(0));
    view.width = int(a.shape(1));
    view.rowStride = a.strides(0);
    view.columnStride = a.strides(1);
    if (rgb) {
        view.channels = 3;
        view.channelStride = a.strides(2);
    }
    return view;
}

std::optional<Picture> linesOf(const py::object& lines, const StridedView& image)
{
    if (lines.is_none())
        return std::nullopt;
    if (!py::isinstance<py::array>(lines))
        raiseTypeError("lines: give a bool numpy array (True for a line pixel)");
    const auto array = py::reinterpret_borrow<py::array>(lines);
    if (array.dtype().num() != NumpyBool)
        raiseTypeError("lines: dtype " + text(array.dtype()) + " is not accepted: give bool (True for a line pixel)");
    const StridedView view = viewOf(array, "lines", false);
    if (view.width != image.width || view.height != image.height)
        raiseValueError("lines: the lines are " + sizeText(view.width, view.height) + ", but the image is "
                        + sizeText(image.width, image.height));
    py::gil_scoped_release released;
    return linesPicture(view);
}

// The options as isletrix-count takes them, the picture's place held by the
// image.
cli::SingleCount countOptions(std::vector<std::string> arguments)
{
    arguments.push_back("image");
    cli::Command command = cli::parseArguments(arguments);
    if (const auto* error = std::get_if<cli::UsageError>(&command))
        raiseValueError(error->message);
    auto* single = std::get_if<cli::SingleCount>(&command);
    if (!single || !single->cellsCsv.empty() || !single->lines.empty() || !single->save.empty()
        || !single->saveLines.empty())
        raiseValueError("options not understood: " + text(py::cast(arguments)));
    return *single;
}

struct CountHandle {
    ArrayCount count;
    // The core's own time, apart from the calling around it: what the
    // benchmark of the calling overhead takes away.
    double coreSeconds = 0;
    py::object labels;
    py::object table;
};

py::dict tableDict(const ArrayCount& count)
{
    TableColumns columns;
    {
        py::gil_scoped_release released;
        columns = keptColumns(*count.table, count.filter, count.kept);
    }
    py::dict table;
    table["cell"] = arrayOf<std::int64_t>(std::move(columns.cell));
    table["area"] = arrayOf<std::int64_t>(std::move(columns.area));
    table["centroid_x"] = arrayOf<double>(std::move(columns.centroidX));
    table["centroid_y"] = arrayOf<double>(std::move(columns.centroidY));
    table["x_min"] = arrayOf<std::int64_t>(std::move(columns.xMin));
    table["y_min"] = arrayOf<std::int64_t>(std::move(columns.yMin));
    table["x_max"] = arrayOf<std::int64_t>(std::move(columns.xMax));
    table["y_max"] = arrayOf<std::int64_t>(std::move(columns.yMax));
    table["perimeter"] = arrayOf<std::int64_t>(std::move(columns.perimeter));
    py::array_t<bool> touches(py::ssize_t(columns.touchesFrame.size()));
    bool* out = touches.mutable_data();
    for (std::size_t i = 0; i < columns.touchesFrame.size(); ++i)
        out[i] = columns.touchesFrame[i];
    table["touches_frame"] = touches;
    if (columns.hasIntensity) {
        table["mean"] = arrayOf<double>(std::move(columns.mean));
        table["min"] = arrayOf<std::int64_t>(std::move(columns.min));
        table["max"] = arrayOf<std::int64_t>(std::move(columns.max));
    }
    return table;
}

CountHandle countArray(const py::array& image, const py::object& lines, const std::vector<std::string>& arguments)
{
    const int bytes = sampleBytes(image);
    const StridedView view = viewOf(image, "image", bytes != 0);
    const cli::SingleCount options = countOptions(arguments);
    if (bytes == 0 && options.read.threshold)
        raiseValueError("image: a threshold needs uint8 or uint16 samples; a bool image is cells already");
    std::optional<Picture> linesPicture = linesOf(lines, view);
    CountHandle handle;
    try {
        py::gil_scoped_release released;
        const auto start = std::chrono::steady_clock::now();
        CountSource source;
        if (bytes == 0) {
            source.picture = maskPicture(view);
        } else {
            source = countSourceOf(std::make_shared<const Raster>(samplesRaster(view, bytes)), "image",
                                   options.read.threshold, true, cli::splitReadsBrightness(options));
        }
        handle.count = countSource(std::move(source), std::move(linesPicture), options);
        handle.coreSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (...) {
        raiseAsPython(WorkOn::Array, "image");
    }
    const ArrayCount& count = handle.count;
    // Shared with the colouring, so not to be written to.
    py::array labels = arrayOver<std::int32_t>(count.labels,
                                               {py::ssize_t(count.work->height()), py::ssize_t(count.work->width())});
    labels.attr("flags").attr("writeable") = false;
    handle.labels = std::move(labels);
    handle.table = tableDict(count);
    return handle;
}

py::array coloured(const CountHandle& handle, std::optional<std::uint64_t> seed)
{
    Picture painted;
    try {
        py::gil_scoped_release released;
        painted = colouredCells(handle.count, seed.value_or(FillColorSource::clockSeed()));
    } catch (...) {
        raiseAsPython(WorkOn::Array, "image");
    }
    return rgbArray(painted);
}

} // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The compiled core of isletrix; use the isletrix package.";
    module.def("read", &readPictureFile, py::arg("path"), py::arg("page"),
               "A page of a picture file as numpy (see isletrix.read).");
    module.def("count", &countArray, py::arg("image"), py::arg("lines"), py::arg("arguments"),
               "Counts an array with isletrix-count's options (see isletrix.count).");
    py::class_<CountHandle>(module, "Count", "One count's results (see isletrix.Result).")
        .def_property_readonly("count", [](const CountHandle& h) { return h.count.kept; })
        .def_property_readonly("left_out", [](const CountHandle& h) { return h.count.leftOut; })
        .def_property_readonly("level", [](const CountHandle& h) { return h.count.level; })
        .def_property_readonly("diameter",
                               [](const CountHandle& h) -> std::optional<double> {
                                   if (!h.count.sizes)
                                       return std::nullopt;
                                   return h.count.sizes->typical();
                               })
        .def_property_readonly("diameter_estimated",
                               [](const CountHandle& h) { return h.count.sizes && h.count.sizes->estimated; })
        .def_readonly("labels", &CountHandle::labels)
        .def_readonly("table", &CountHandle::table)
        .def_readonly("_core_seconds", &CountHandle::coreSeconds)
        .def("coloured", &coloured, py::arg("seed"), "The picture coloured as --save writes it.");
}
