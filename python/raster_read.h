#pragma once

#include <pybind11/numpy.h>

#include <string>

namespace isletrix::python {

// isletrix.read: page (from 1) of a picture file by the project's readers, as
// numpy at the file's own depth. Raises OSError naming the file.
pybind11::array readPictureFile(const std::string& path, int page);

} // namespace isletrix::python
