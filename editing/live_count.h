#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace isletrix {

// A lines pixel a step changed, and its colour before and after.
struct LineChange {
    int x;
    int y;
    Color before;
    Color after;
};
// What one step (a drag, cleared lines, a lines file) changed, in order.
using LinesStep = std::vector<LineChange>;
using LinesSteps = std::vector<std::shared_ptr<const LinesStep>>;

// What Search counts before the lines are merged in, made from the samples
// the picture was opened with: the threshold's cells, or the picture as it
// stands; framed.
Picture makeCountBase(const Raster& samples, const std::optional<ThresholdRule>& threshold);

// The cells of `base` with the black pixels of `lines` merged in, `lines`
// placed with its top-left at (left, top): Search's number, without colouring
// anything and without touching `base`.
std::int64_t countWithLines(const Picture& base, const Picture& lines, int left = 0, int top = 0);

// The same for the lines made by these steps, one after the other, from the
// blank lines: a count away from the window needs only the steps, not a copy
// of the lines picture.
std::int64_t countWithSteps(const Picture& base, const LinesSteps& steps);

} // namespace isletrix
