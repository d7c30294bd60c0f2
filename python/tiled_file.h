#pragma once

// A picture file counted tile by tile, as isletrix-count counts one whose
// whole count would not fit in memory.

#include "array_views.h"

#include "analysis/count/huge_pages.h"
#include "analysis/files/region_reader.h"
#include "analysis/tiles/tiled_count.h"
#include "cli/tiled_runner.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace isletrix::python {

// Labels of a count in tiles are an int32 array: past this many pixels they
// are not given.
inline constexpr std::uint64_t MaxTiledLabelPixels = std::uint64_t(1) << 31;

// The lines array as the regions of a lines picture (True black), read in
// place: the array must outlive the reader.
std::unique_ptr<RegionReader> linesRegions(const StridedView& lines);

struct TiledFileCount {
    TiledCount counted;
    std::optional<CellSizes> sizes; // under a recipe
    CellFilter filter;              // the one applied: with a recipe's sizes
    // Row-major cell numbers, when asked for.
    std::shared_ptr<BigVector<std::uint32_t>> labels;
};

// With the table always, as a whole count of an array has it.
TiledFileCount countFileInTiles(const cli::SingleCount& options, const cli::TileChoice& choice,
                                const std::optional<StridedView>& lines, bool withLabels);

} // namespace isletrix::python
