// isletrix._core: the counting core over numpy arrays. The package's Python
// layer (isletrix/__init__.py) gives it its keywords and documentation.

#include "array_count.h"
#include "array_planes.h"
#include "array_views.h"
#include "numpy_out.h"
#include "python_errors.h"
#include "raster_read.h"
#include "tiled_file.h"

#include "analysis/count_input.h"
#include "analysis/fill_colors.h"
#include "cli/count_options.h"
#include "cli/tiled_runner.h"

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

// Width comes first here, while numpy shapes in the messages give the height first.
std::string sizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

bool nativeOrder(const py::dtype& type)
{
    const char order = type.byteorder();
    // numpy marks native order with '=' and types without an order, such as uint8, with '|'. For
    // the rest the test compares two truths: on a little-endian machine '<' passes and '>' fails,
    // and on a big-endian one the reverse.
    return order == '=' || order == '|' || (order == '<') == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
}

// The accepted dtype's sample size in bytes (bool: 0), or TypeError.
int sampleBytes(const py::array& image)
{
    const py::dtype type = image.dtype();
    // A uint16 array in foreign byte order has the same type number as a native one, so the order
    // is checked first. Such an array falls through to the TypeError, whose text includes the
    // dtype string, for example >u2.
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

// A bool lines array's view, its shape checked; none for None.
std::optional<StridedView> linesViewOf(const py::object& lines)
{
    if (lines.is_none())
        return std::nullopt;
    if (!py::isinstance<py::array>(lines))
        raiseTypeError("lines: give a bool numpy array (True for a line pixel)");
    // Takes a reference to the same array without converting it. The view made below points into
    // its memory, so the caller's object must stay alive as long as the view is used.
    const auto array = py::reinterpret_borrow<py::array>(lines);
    if (array.dtype().num() != NumpyBool)
        raiseTypeError("lines: dtype " + text(array.dtype()) + " is not accepted: give bool (True for a line pixel)");
    if (array.ndim() != 2)
        raiseValueError("lines: shape " + shapeText(array) + " is not accepted: give H x W");
    // Checked before the sizes are narrowed to int below.
    if (array.shape(0) > INT_MAX || array.shape(1) > INT_MAX)
        raiseValueError("lines: shape " + shapeText(array) + " is too large");
    StridedView view;
    view.data = static_cast<const unsigned char*>(array.data());
    view.height = int(array.shape(0));
    view.width = int(array.shape(1));
    view.rowStride = array.strides(0);
    view.columnStride = array.strides(1);
    return view;
}

// The lines as a picture, once the size of what they go on is known.
std::optional<Picture> linesOf(const std::optional<StridedView>& lines, int width, int height,
                               const std::string& what)
{
    if (!lines)
        return std::nullopt;
    // Compared while the GIL is still held, because raising a Python error needs it.
    if (lines->width != width || lines->height != height)
        raiseValueError("lines: the lines are " + sizeText(lines->width, lines->height) + ", but " + what + " is "
                        + sizeText(width, height));
    // From here no Python object may be touched; the conversion reads raw memory through the view
    // alone.
    py::gil_scoped_release released;
    return linesPicture(*lines);
}

// The options as isletrix-count takes them for this picture (an array's
// place held by "image").
cli::SingleCount countOptions(std::vector<std::string> arguments, const std::string& picture)
{
    // The usual end-of-options mark, so that a path starting with a dash is taken as the picture
    // and not as an option.
    arguments.push_back("--");
    arguments.push_back(picture);
    cli::Command command = cli::parseArguments(arguments);
    if (const auto* error = std::get_if<cli::UsageError>(&command))
        raiseValueError(error->message);
    // Anything but a single count is refused, and so are options naming files for the cells, the
    // lines or saved pictures: here the lines come as an array and the results go back as Python
    // objects.
    auto* single = std::get_if<cli::SingleCount>(&command);
    if (!single || !single->cellsCsv.empty() || !single->lines.empty() || !single->save.empty()
        || !single->saveLines.empty())
        raiseValueError("options not understood: " + text(py::cast(arguments)));
    return *single;
}

// What Python sees as a Count. It owns Python objects beside the core's results, so it must be
// created, copied and destroyed with the GIL held.
struct CountHandle {
    ArrayCount count;
    // The core's own time, apart from the calling around it: what the
    // benchmark of the calling overhead takes away.
    double coreSeconds = 0;
    // A read-only numpy array over the label memory, or None when labels were not wanted.
    py::object labels;
    py::object table;
    // The plane counted ("channel 2 (DAPI), z max"), and what is said when a
    // picture of several was counted on its first unasked.
    std::string plane;
    std::string note;
    // Of a file counted in tiles, "FILE (W x H pixels)": no picture is held
    // to colour.
    std::string tiledPicture;
};

py::dict tableDict(const ArrayCount& count)
{
    // Declared outside the block so that the columns outlive it: they are gathered without the
    // GIL, and the numpy arrays are made once it is held again.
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
    // A vector of bool packs its values into bits and has no plain array of bools to hand over, so
    // this column is copied value by value.
    py::array_t<bool> touches(py::ssize_t(columns.touchesFrame.size()));
    bool* out = touches.mutable_data();
    for (std::size_t i = 0; i < columns.touchesFrame.size(); ++i)
        out[i] = columns.touchesFrame[i];
    table["touches_frame"] = touches;
    // Without intensities the three keys are missing from the dict, not present with empty
    // columns.
    if (columns.hasIntensity) {
        table["mean"] = arrayOf<double>(std::move(columns.mean));
        table["min"] = arrayOf<std::int64_t>(std::move(columns.min));
        table["max"] = arrayOf<std::int64_t>(std::move(columns.max));
    }
    return table;
}

// The count of a source, and its results handed to Python.
CountHandle countAndHandOver(CountSource source, std::optional<Picture> lines, const cli::SingleCount& options,
                             const std::string& name, std::chrono::steady_clock::time_point start,
                             std::optional<bool> withLabels)
{
    CountHandle handle;
    // The label and the note are copied now, because the source is moved into the count below.
    handle.plane = source.plane.label;
    handle.note = source.plane.note;
    try {
        // If the count throws, unwinding destroys this object and takes the GIL back before the
        // handler runs, so the handler may raise a Python error. The release therefore belongs
        // inside the try block.
        py::gil_scoped_release released;
        handle.count = countSource(std::move(source), std::move(lines), options);
        // Taken before any numpy object is made. The caller sets the start, so the time also
        // covers its reading or conversion of the picture.
        handle.coreSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (...) {
        raiseAsPython(WorkOn::Array, name);
    }
    const ArrayCount& count = handle.count;
    // Shared with the colouring, so not to be written to.
    py::array labels = arrayOver<std::int32_t>(count.labels,
                                               {py::ssize_t(count.work->height()), py::ssize_t(count.work->width())});
    labels.attr("flags").attr("writeable") = false;
    // Unset means yes for a picture counted whole, while countTiledFile takes unset as no.
    handle.labels = withLabels.value_or(true) ? py::object(std::move(labels)) : py::none();
    handle.table = tableDict(count);
    return handle;
}

// Checks the dtype, the options, the plane and the lines in turn with the GIL held, then converts
// the samples and counts without it. The array stays referenced by the caller throughout, which
// keeps the plane's view valid.
CountHandle countArray(const py::array& image, const std::optional<std::string>& axes,
                       const std::vector<std::string>& names, const py::object& lines,
                       const std::vector<std::string>& arguments, std::optional<bool> withLabels)
{
    const int bytes = sampleBytes(image);
    const cli::SingleCount options = countOptions(arguments, "image");
    // A size of 0 bytes stands for bool throughout this function.
    if (bytes == 0 && options.read.threshold)
        raiseValueError("image: a threshold needs uint8 or uint16 samples; a bool image is cells already");
    ArrayPlane plane;
    try {
        plane = arrayPlane(image, axes, names, options.read.plane, bytes != 0);
    } catch (const PlaneRefused& refused) {
        raiseValueError(refused.what());
    }
    std::optional<Picture> linesPicture = linesOf(linesViewOf(lines), plane.view.width, plane.view.height,
                                                  "the image");
    // Started after the lines have been converted, so their conversion is not part of the core's
    // time.
    const auto start = std::chrono::steady_clock::now();
    CountSource source;
    try {
        py::gil_scoped_release released;
        // Other offsets exist just when a maximum over several slices was chosen; otherwise the
        // view is read directly.
        const bool maximum = !plane.zOffsets.empty();
        if (bytes == 0) {
            // Sets the picture alone: a bool image brings no level, cell sizes or intensities, so
            // those stay at their defaults.
            source.picture = maximum ? maskOverZ(plane) : maskPicture(plane.view);
        } else {
            Raster samples = maximum ? maximumOverZ(plane, bytes) : samplesRaster(plane.view, bytes);
            source = countSourceOf(std::make_shared<const Raster>(std::move(samples)), "image",
                                   options.read.threshold, true, cli::splitReadsBrightness(options));
        }
    } catch (...) {
        raiseAsPython(WorkOn::Array, "image");
    }
    // Set after the conversion, because countSourceOf replaces the whole source and would wipe out
    // a plane stored earlier.
    source.plane = std::move(plane.chosen);
    return countAndHandOver(std::move(source), std::move(linesPicture), options, "image", start, withLabels);
}

// Whether a file goes in tiles, as isletrix-count decides it. A file whose
// header reads but whose count fits no tile within the budget is
// MemoryError, naming the need.
std::optional<cli::TileChoice> tileChoice(const cli::SingleCount& options, const std::string& path)
{
    try {
        py::gil_scoped_release released;
        return cli::chooseTiles(options, true);
    } catch (const PlaneRefused& refused) {
        raiseValueError(refused.what());
    } catch (const FileError& error) {
        // The same error type can mean an unreadable file or a count that fits no tile. Opening
        // the plane once more tells them apart: if that works, the file is fine and memory is what
        // is short.
        bool readable = false;
        try {
            py::gil_scoped_release released;
            tiledPlane(path, options.read.plane).open();
            readable = true;
        } catch (...) {
        }
        if (readable)
            raiseMemoryError(error.what());
        // The inner handler has ended by now, so the exception being handled is again the first
        // FileError and not the one from the second opening.
        raiseAsPython(WorkOn::File, path);
    } catch (...) {
        raiseAsPython(WorkOn::File, path);
    }
}

// Checks lines, level and label size against the header before the long work starts, then fills
// the same CountHandle as a whole count does, but without a picture to colour.
CountHandle countTiledFile(const std::string& path, const cli::TileChoice& choice,
                             const std::optional<StridedView>& linesView, const cli::SingleCount& options,
                             std::optional<bool> withLabels, std::chrono::steady_clock::time_point start)
{
    int width = 0;
    int height = 0;
    int bits = 0;
    try {
        py::gil_scoped_release released;
        // Opened just for the three numbers; the reader is closed again at the end of this block,
        // before the tiles are counted.
        const std::unique_ptr<RegionReader> header = choice.plane.open();
        width = header->width();
        height = header->height();
        bits = header->bits();
    } catch (...) {
        raiseAsPython(WorkOn::File, path);
    }
    // Refused before any pixel is read, as a whole count refuses them.
    if (linesView && (linesView->width != width || linesView->height != height))
        raiseValueError("lines: the lines are " + sizeText(linesView->width, linesView->height) + ", but " + path
                        + " is " + sizeText(width, height));
    const std::optional<ThresholdRule>& rule = options.read.threshold;
    // The highest level follows from the bit depth: 8 bits allow up to 255, so level 300 is
    // refused there but accepted at 16 bits, where the limit is 65535. A rule that carries no
    // level of its own is not checked.
    if (rule && rule->level && *rule->level > (std::uint32_t(1) << bits) - 1)
        raiseValueError(path + ": level " + std::to_string(*rule->level) + " is outside the picture's range 0 to "
                        + std::to_string((std::uint32_t(1) << bits) - 1));
    // Widened before multiplying, as 60000 x 60000 is 3600000000 and would overflow an int.
    const std::uint64_t area = std::uint64_t(width) * std::uint64_t(height);
    const bool labelled = withLabels.value_or(false);
    // The limit concerns the label array alone; a larger file is still counted when no labels are
    // asked for.
    if (labelled && area > MaxTiledLabelPixels)
        raiseValueError(path + ": " + sizeText(width, height) + " pixels, counted in tiles: labels are given up to "
                        + std::to_string(MaxTiledLabelPixels) + " pixels; count it with labels=None");
    CountHandle handle;
    handle.plane = choice.plane.chosen.label;
    handle.note = choice.plane.chosen.note;
    // Being non-empty is what marks the handle as counted in tiles, for the tiled property as well
    // as for the message of coloured().
    handle.tiledPicture = path + " (" + sizeText(width, height) + " pixels)";
    TiledFileCount tiled;
    try {
        py::gil_scoped_release released;
        tiled = countFileInTiles(options, choice, linesView, labelled);
        handle.coreSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (...) {
        raiseAsPython(WorkOn::File, path);
    }
    // The work picture is left null here, and coloured() tests exactly that to refuse. Code that
    // reads a CountHandle must allow for it.
    ArrayCount& count = handle.count;
    count.kept = tiled.counted.cells;
    count.leftOut = tiled.counted.leftOut;
    count.level = tiled.counted.level;
    count.filter = tiled.filter;
    count.sizes = tiled.sizes;
    count.table = std::make_shared<const CellTable>(std::move(*tiled.counted.table));
    if (tiled.labels) {
        py::array labels = arrayOver<std::int32_t>(tiled.labels, {py::ssize_t(height), py::ssize_t(width)});
        labels.attr("flags").attr("writeable") = false;
        handle.labels = std::move(labels);
    } else {
        handle.labels = py::none();
    }
    // Comes last, since tableDict reads the table, the filter and the kept count set above.
    handle.table = tableDict(count);
    return handle;
}

// A file counted as isletrix-count counts it: its plane read by the same
// core. What cannot be read is OSError; a plane the file lacks and options
// that do not fit what was read are ValueError, as for an array.
CountHandle countFile(const std::string& path, const py::object& lines, const std::vector<std::string>& arguments,
                      std::optional<bool> withLabels)
{
    // Options and lines are checked before the file is opened, so a mistake in them is reported
    // without waiting for a read.
    const cli::SingleCount options = countOptions(arguments, path);
    const std::optional<StridedView> linesView = linesViewOf(lines);
    const auto start = std::chrono::steady_clock::now();
    // Files that go in tiles leave here; the rest of the function holds the whole plane in memory.
    if (const std::optional<cli::TileChoice> tiles = tileChoice(options, path))
        return countTiledFile(path, *tiles, linesView, options, withLabels, start);
    CountSource source;
    std::optional<PlaneRead> read;
    try {
        py::gil_scoped_release released;
        // With a threshold the raw samples are read first and turned into a source in a second
        // step below; without one the reader gives the finished source at once.
        if (options.read.threshold)
            read = readRequestedPlane(path, options.read.plane);
        else // a BMP file as the BMP reader gives it, as isletrix-count reads it
            source = readCountSource(path, options.read.plane, std::nullopt);
    } catch (const PlaneRefused& refused) {
        raiseValueError(refused.what());
    } catch (...) {
        raiseAsPython(WorkOn::File, path);
    }
    if (read) {
        // Kept apart from the reading so that errors are sorted rightly: a failure here concerns
        // the samples and the options, not the file, and is raised as for an array.
        try {
            py::gil_scoped_release released;
            source = countSourceOf(std::make_shared<const Raster>(std::move(read->raster)), path,
                                   options.read.threshold, true, cli::splitReadsBrightness(options));
            // The chosen plane is put back after countSourceOf has replaced the whole source.
            source.plane = std::move(read->chosen);
        } catch (...) {
            raiseAsPython(WorkOn::Array, path);
        }
    }
    // The picture's size is known only now, so the lines are compared with it after the read,
    // unlike in a tiled count.
    std::optional<Picture> linesPicture = linesOf(linesView, source.picture.width(), source.picture.height(), path);
    return countAndHandOver(std::move(source), std::move(linesPicture), options, path, start, withLabels);
}

// Needs the picture kept by a whole count. The same seed gives the same colour source again, while
// no seed takes one from the clock.
py::array coloured(const CountHandle& handle, std::optional<std::uint64_t> seed)
{
    if (!handle.count.work)
        raiseValueError(handle.tiledPicture + " was counted in tiles and is not held: coloured() needs a count of "
                        "the whole picture; isletrix-count --save writes a count in tiles as a tiled BigTIFF");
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
               "A picture file, or one raw page of it, as numpy with its axes and channel names "
               "(see isletrix.read).");
    // The counting options arrive as a list of command-line words in `arguments`, which
    // countOptions parses; the other parameters are the ones that have no such form here.
    module.def("count", &countArray, py::arg("image"), py::arg("axes"), py::arg("names"), py::arg("lines"),
               py::arg("arguments"), py::arg("labels"), "Counts an array with isletrix-count's options (see isletrix.count).");
    module.def("count_file", &countFile, py::arg("path"), py::arg("lines"), py::arg("arguments"),
               py::arg("labels"), "Counts a picture file with isletrix-count's options (see isletrix.count).");
    py::class_<CountHandle>(module, "Count", "One count's results (see isletrix.Result).")
        .def_property_readonly("count", [](const CountHandle& h) { return h.count.kept; })
        .def_property_readonly("left_out", [](const CountHandle& h) { return h.count.leftOut; })
        .def_property_readonly("level", [](const CountHandle& h) { return h.count.level; })
        .def_property_readonly("diameter",
                               [](const CountHandle& h) -> std::optional<double> {
                                   // No sizes means that the count took no diameter, which Python
                                   // sees as None; diameter_estimated is then False.
                                   if (!h.count.sizes)
                                       return std::nullopt;
                                   return h.count.sizes->typical();
                               })
        .def_property_readonly("diameter_estimated",
                               [](const CountHandle& h) { return h.count.sizes && h.count.sizes->estimated; })
        .def_readonly("labels", &CountHandle::labels)
        .def_readonly("table", &CountHandle::table)
        .def_readonly("plane", &CountHandle::plane)
        .def_readonly("note", &CountHandle::note)
        .def_readonly("_core_seconds", &CountHandle::coreSeconds)
        .def_property_readonly("tiled", [](const CountHandle& h) { return !h.tiledPicture.empty(); })
        .def("coloured", &coloured, py::arg("seed"), "The picture coloured as --save writes it.");
}
