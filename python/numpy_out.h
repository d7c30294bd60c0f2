#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace isletrix::python {

namespace py = pybind11;

// A numpy array over a vector's own memory, which it then keeps alive: no
// copy of the data.
template <class T, class Vector>
py::array arrayOver(std::shared_ptr<Vector> values, std::vector<py::ssize_t> shape)
{
    auto* keep = new std::shared_ptr<Vector>(values);
    py::capsule owner(keep, [](void* p) { delete static_cast<std::shared_ptr<Vector>*>(p); });
    return py::array(py::dtype::of<T>(), std::move(shape), reinterpret_cast<const T*>(values->data()), owner);
}

// The same for a vector handed over whole.
template <class T, class Vector>
py::array arrayOf(Vector&& values)
{
    const auto size = py::ssize_t(values.size());
    return arrayOver<T>(std::make_shared<Vector>(std::move(values)), {size});
}

// A picture's pixels as an H x W x 3 uint8 RGB array.
py::array rgbArray(const Picture& picture);

// A raster's samples as numpy: H x W (grey) or H x W x 3 (RGB), uint8 up to
// 8 bits, uint16 above.
py::array rasterArray(Raster&& raster);

} // namespace isletrix::python
