#pragma once

// A picture read as a stream of rows (PNG, JPEG), written once to a
// temporary file of plain samples so that its regions can be read again in
// any order: what a tile needs when its cells reach farther than its band.

#include "analysis/files/region_reader.h"

#include <functional>
#include <memory>

namespace isletrix {

// Reads every row of `stream` into a temporary file (in TMPDIR, or /tmp),
// removed as soon as made: it goes when the last reader does. Returns the
// opener of readers of it, each safe on a thread of its own. Throws
// FileError when the stream cannot be read or the file written, naming which.
std::function<std::unique_ptr<RegionReader>()> spillToFile(RegionReader& stream);

} // namespace isletrix
