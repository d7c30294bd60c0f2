#include "editing/threshold_preview.h"

#include "analysis/count/cell_count.h"

namespace isletrix {

void makeThresholdPreview(const Raster& samples, const ThresholdRule& rule, std::uint32_t level,
                          const Picture& lines, Picture& out)
{
    thresholdPicture(samples, rule, level, out);
    prepareWorkPicture(out, lines);
}

} // namespace isletrix
