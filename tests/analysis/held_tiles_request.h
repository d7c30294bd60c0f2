/*
 * Builds a tiled-count request over copies of the given rasters. The openers share ownership of
 * those copies, so the request may outlive the arguments, and each call makes a new reader over
 * the same samples.
 */
#pragma once

// A count in tiles of pictures held in memory, as the tests make them.

#include "analysis/tiles/held_regions.h"
#include "analysis/tiles/tiled_count.h"

#include <memory>
#include <optional>

namespace isletrix {

inline TiledCountRequest requestOver(const Raster& samples, const Raster* lines,
                                     const std::optional<ThresholdRule>& rule, int tile, int threads)
{
    auto held = std::make_shared<const Raster>(samples);
    TiledCountRequest request;
    request.openPicture = [held] { return std::make_unique<HeldRegions>(held, "picture"); };
    // Without lines, openLines keeps its default value.
    if (lines) {
        auto heldLines = std::make_shared<const Raster>(*lines);
        request.openLines = [heldLines] { return std::make_unique<HeldRegions>(heldLines, "lines"); };
    }
    request.threshold = rule;
    request.tile = tile;
    request.threads = threads;
    return request;
}

} // namespace isletrix
