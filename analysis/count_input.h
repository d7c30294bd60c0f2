#pragma once

#include "analysis/measure/intensity_plane.h"
#include "analysis/picture.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/count_split.h"
#include "analysis/stack/plane_choice.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace isletrix {

// The picture a count starts from, read from its file: with a threshold, the
// page's samples turned into white cells and black borders (an automatic
// level chosen on what was read); without one, the picture as it stands,
// pure white being a cell. BMP files without a threshold are read exactly
// as the BMP reader gives them. Throws FileError.
Picture readCountInput(const std::string& path, int page, const std::optional<ThresholdRule>& threshold);

// The picture a count starts from, with the intensity its cells are measured
// by: with a threshold, the samples' intensity by the rule's channel; without
// one, the picture's luma at its own depth, unless the picture as counted is
// pure black and white (none then). Under a micrograph recipe the picture is
// the recipe's, and `sizes` says what the count and the split take from it.
struct CountSource {
    Picture picture;
    std::shared_ptr<const IntensityPlane> intensity;
    std::optional<CellSizes> sizes;
    // The level a plain threshold (no recipe) applied.
    std::optional<std::uint32_t> level;
    // Under a recipe, the brightness it made ready (background removed,
    // smoothed): what a split on intensity seeds on.
    std::shared_ptr<const SplitBrightness> brightness;
    // The plane of the file counted, and what to say about it.
    ChosenPlane plane;
};
// The same for samples already in hand (`name` stands for their file in
// errors): what a count of the samples, rather than of a file, starts from.
CountSource countSourceOf(std::shared_ptr<const Raster> samples, const std::string& name,
                          const std::optional<ThresholdRule>& threshold, bool withIntensity = true,
                          bool withBrightness = false);
// The plane asked for, read from the file. Throws PlaneRefused when the file
// has no such plane, FileError when it cannot be read.
CountSource readCountSource(const std::string& path, const PlaneRequest& plane,
                            const std::optional<ThresholdRule>& threshold, bool withIntensity = true,
                            bool withBrightness = false);
// A raw page (from 0), as it stands.
CountSource readCountSource(const std::string& path, int page, const std::optional<ThresholdRule>& threshold,
                            bool withIntensity = true, bool withBrightness = false);

} // namespace isletrix
