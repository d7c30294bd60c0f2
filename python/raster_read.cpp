#include "raster_read.h"

#include "analysis/files/picture_files.h"
#include "numpy_out.h"
#include "python_errors.h"

namespace isletrix::python {

pybind11::array readPictureFile(const std::string& path, int page)
{
    if (page < 1)
        raiseValueError("page needs a page number from 1, not '" + std::to_string(page) + "'");
    Raster raster;
    try {
        py::gil_scoped_release released;
        raster = readRaster(path, ReadOptions{page - 1});
    } catch (...) {
        raiseAsPython(WorkOn::File, path);
    }
    return rasterArray(std::move(raster));
}

} // namespace isletrix::python
