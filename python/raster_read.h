#pragma once

#include <pybind11/numpy.h>

#include <optional>
#include <string>

namespace isletrix::python {

// isletrix.read: a picture file by the project's readers, as numpy at the
// file's own depth, with its axes ("ZCYX", "YXS"...) and channel names (""
// for an unnamed one): the whole stack, or the samples of one raw page
// (from 1). Returns (array, axes, names). Raises OSError naming the file.
pybind11::tuple readPictureFile(const std::string& path, std::optional<int> page);

} // namespace isletrix::python
