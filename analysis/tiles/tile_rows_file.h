#pragma once

// A run of tile rows' count as bytes, to go from the worker that counted it
// to the one that joins every run: the summaries of cells and seams, never
// pixels.

#include "analysis/tiles/tiled_count.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace isletrix {

std::vector<std::uint8_t> encodeTileRows(const TileRowsCount& counted);

// Throws FileError ("NAME: ...") for bytes that are not a whole count.
TileRowsCount decodeTileRows(std::span<const std::uint8_t> bytes, const std::string& name);

} // namespace isletrix
