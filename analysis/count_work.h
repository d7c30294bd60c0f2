#pragma once

#include "analysis/measure/intensity_plane.h"
#include "analysis/picture.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/count_split.h"

#include <optional>

namespace isletrix {

// Makes the picture a count reads out of the one it starts from: framed in
// black, the black pixels of `lines` merged in, and with a split the cuts
// between touching round cells drawn as black lines into both (into the work
// picture alone without lines: a caller that keeps the cuts passes blank
// lines).
// `sizes` and `brightness` are the count source's (see count_input.h).
void prepareCountWork(Picture& work, std::optional<Picture>& lines, const std::optional<SplitChoice>& split,
                      const std::optional<CellSizes>& sizes, const SplitBrightness* brightness);

} // namespace isletrix
