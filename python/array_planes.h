#pragma once

#include "array_views.h"

#include "analysis/stack/plane_choice.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace isletrix::python {

// The plane of an array a count reads: channel, z plane and time point
// chosen by the rules a file's are, read in place where it is one plane.
struct ArrayPlane {
    ChosenPlane chosen;
    // The plane itself, or with zOffsets the first of the planes whose
    // maximum is taken.
    StridedView view;
    // The other planes of a maximum over z, from view.data in bytes.
    std::vector<std::ptrdiff_t> zOffsets;
};

// The plane `request` asks for in an array, its axes a string of T, Z, C,
// Y, X and S (the three colours) in any order, or none: H x W, or H x W x 3
// where colours are allowed. `names` name the C axis's channels (may be
// empty). Raises ValueError when the axes do not fit the array,
// PlaneRefused (named "image") when it has no such plane.
ArrayPlane arrayPlane(const pybind11::array& image, const std::optional<std::string>& axes,
                      const std::vector<std::string>& names, const PlaneRequest& request, bool coloursAllowed);

// The maximum over the z planes, as samples (bytes per sample 1 or 2).
Raster maximumOverZ(const ArrayPlane& plane, int bytesPerSample);

// The same for a bool array: a pixel is a cell in any z plane.
Picture maskOverZ(const ArrayPlane& plane);

} // namespace isletrix::python
