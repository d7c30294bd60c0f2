/*
 * Readies the picture a count reads: frame and lines first, then any cuts of a split.
 */
#include "analysis/count_work.h"

#include "analysis/count/cell_count.h"

namespace isletrix {

void prepareCountWork(Picture& work, std::optional<Picture>& lines, const std::optional<SplitChoice>& split,
                      const std::optional<CellSizes>& sizes, const SplitBrightness* brightness)
{
    // Without lines the frame alone stands for them.
    if (lines)
        prepareWorkPicture(work, *lines);
    else
        frameWorkPicture(work, work.width(), work.height());
    if (!split)
        return;
    // Planned on the picture as already framed and lined, so this must follow the step above. All
    // cuts are planned before the first is drawn.
    const PlannedSplit planned = planSplit(work, *split, sizes, brightness);
    for (const SplitProposal& cut : planned.proposals)
        for (const Point p : cut.pixels) {
            work.setPixel(p.X, p.Y, Black);
            if (lines)
                lines->setPixel(p.X, p.Y, Black);
        }
}

} // namespace isletrix
