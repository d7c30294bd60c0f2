#pragma once

// Whether a picture can be opened in the window at all: the window holds it
// whole (its samples, the picture, the display, the lines and a count's
// tables), so a picture past the readers' limit or past the memory free is
// refused from its header, before a pixel is read.

#include "analysis/stack/plane_choice.h"

#include <cstdint>
#include <optional>
#include <string>

namespace isletrix {

// About what the window takes for a picture of `area` pixels open and
// counted.
std::uint64_t windowPictureBytes(std::uint64_t area, int channels);

// What to tell the user of a plane of the file too large to open in the
// window with `available` bytes free; none when it fits, or when its header
// does not read (the open itself then says what is wrong).
std::optional<std::string> tooLargeForWindow(const std::string& path, const PlaneRequest& plane,
                                             std::uint64_t available);

} // namespace isletrix
