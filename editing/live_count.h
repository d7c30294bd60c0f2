#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace isletrix {

class PreparedStore;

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
// the picture was opened with: the threshold's cells (applyCellRule's), or
// the picture as it stands; framed.
struct CountBase {
    Picture picture;
    // Under a recipe: its sizes, whose filter the count adds to the user's.
    std::optional<CellSizes> sizes;
};
// Under a recipe or a stain the samples are prepared through `store` when
// there is one, so that a base made again for another level reuses the
// preparation. Throws what applyCellRule throws (DiameterUnknown, and
// std::invalid_argument for a stain on a grey picture).
CountBase makeCountBase(const std::shared_ptr<const Raster>& samples, const std::optional<ThresholdRule>& threshold,
                        PreparedStore* store = nullptr);

// The cells of `base` with the black pixels of `lines` merged in, `lines`
// placed with its top-left at (left, top): Search's number (the cells the
// filter keeps), without colouring anything and without touching `base`.
std::int64_t countWithLines(const Picture& base, const Picture& lines, int left = 0, int top = 0,
                            const CellFilter& filter = {});

// `base` with the black pixels of the lines these steps made from the blank
// lines: the picture Search counts, made away from the window.
Picture workWithSteps(const Picture& base, const LinesSteps& steps);

// The same for the lines made by these steps, one after the other, from the
// blank lines: a count away from the window needs only the steps, not a copy
// of the lines picture.
std::int64_t countWithSteps(const Picture& base, const LinesSteps& steps, const CellFilter& filter = {});

// The cells of a work picture the filter keeps; without a filter, every
// cell, counted the fast way.
std::int64_t countKept(const Picture& work, const CellFilter& filter);

} // namespace isletrix
