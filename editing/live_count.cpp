/*
 * Makes the picture a count reads and counts its cells with the lines merged in. makeCountBase
 * gives the framed picture without lines. The lines then come as a picture or as steps, are
 * applied to a copy of the base, and countKept counts the result, so the base can serve many
 * counts.
 */
#include "editing/live_count.h"

#include "editing/prepared_store.h"

#include "analysis/count/cell_count.h"
#include "analysis/measure/measure_cells.h"

#include <algorithm>

namespace isletrix {

CountBase makeCountBase(const std::shared_ptr<const Raster>& samples, const std::optional<ThresholdRule>& threshold,
                        PreparedStore* store)
{
    CountBase base;
    if (threshold && preparedFirst(*threshold) && store) {
        // applyCellRule, its preparation kept.
        const std::shared_ptr<const PreparedMicrograph> prepared = store->prepared(samples, *threshold);
        base.picture = cellMask(*prepared, preparedLevel(*prepared));
        base.sizes = prepared->sizes;
    } else if (threshold) {
        RuledPicture ruled = applyCellRule(samples, *threshold);
        base.picture = std::move(ruled.picture);
        base.sizes = ruled.sizes;
    } else {
        base.picture = toPicture(*samples);
    }
    frameWorkPicture(base.picture, base.picture.width(), base.picture.height());
    return base;
}

std::int64_t countKept(const Picture& work, const CellFilter& filter)
{
    // A filter needs each cell's measurements; without one the number alone is enough.
    if (!filter.active())
        return countCellsOnly(work);
    return keptCells(measureCells(work), filter);
}

std::int64_t countWithLines(const Picture& base, const Picture& lines, int left, int top, const CellFilter& filter)
{
    Picture work = base;
    const int right = std::min(work.width(), left + lines.width());
    const int bottom = std::min(work.height(), top + lines.height());
    for (int y = std::max(top, 0); y < bottom; ++y) {
        const Color* line = lines.row(y - top);
        Color* row = work.row(y);
        for (int x = std::max(left, 0); x < right; ++x)
            if (line[x - left] == Black)
                row[x] = Black;
    }
    return countKept(work, filter);
}

Picture workWithSteps(const Picture& base, const LinesSteps& steps)
{
    Picture work = base;
    // Later steps override earlier ones. A pixel taken off the lines gets the base's colour back,
    // not white, so that black belonging to the base survives.
    for (const auto& step : steps)
        for (const LineChange& c : *step)
            work.setPixel(c.x, c.y, c.after == Black ? Black : base.pixel(c.x, c.y));
    return work;
}

std::int64_t countWithSteps(const Picture& base, const LinesSteps& steps, const CellFilter& filter)
{
    return countKept(workWithSteps(base, steps), filter);
}

} // namespace isletrix
