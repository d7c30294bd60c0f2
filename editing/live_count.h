#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <optional>

namespace isletrix {

// What Search counts before the lines are merged in, made from the samples
// the picture was opened with: the threshold's cells, or the picture as it
// stands; framed.
Picture makeCountBase(const Raster& samples, const std::optional<ThresholdRule>& threshold);

// The cells of `base` with the black pixels of `lines` merged in, `lines`
// placed with its top-left at (left, top): Search's number, without colouring
// anything and without touching `base`.
std::int64_t countWithLines(const Picture& base, const Picture& lines, int left = 0, int top = 0);

} // namespace isletrix
