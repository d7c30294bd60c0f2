#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>

namespace isletrix {

// What Search will count under this threshold, before colouring: the cells
// white and the rest black, framed, with the user's lines merged in. `out`
// is reused when it already has the right size.
void makeThresholdPreview(const Raster& samples, const ThresholdRule& rule, std::uint32_t level,
                          const Picture& lines, Picture& out);

} // namespace isletrix
