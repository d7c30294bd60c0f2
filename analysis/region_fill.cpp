#include "region_fill.h"

namespace isletrix {

std::size_t RegionFill::StartFill(Picture& work, Point seed, Color fillColor)
{
    if (fillColor == CellColor || work.pixel(seed.X, seed.Y) != CellColor)
        return 0;
    return FillRegion(work, seed, fillColor);
}

// Scan-line fill: paint the white run through a point, then queue one seed for
// every white run touching it in the rows above and below.
std::size_t RegionFill::FillRegion(Picture& work, Point p, Color fillColor)
{
    const int width = work.width();
    std::size_t painted = 0;
    pending_.clear();
    pending_.push_back({p.X, p.Y});
    while (!pending_.empty()) {
        const Seed s = pending_.back();
        pending_.pop_back();
        Color* row = work.row(s.y);
        if (row[s.x] != CellColor)
            continue; // painted meanwhile through another run
        int left = s.x;
        while (left > 0 && row[left - 1] == CellColor)
            --left;
        int right = s.x + 1; // exclusive
        while (right < width && row[right] == CellColor)
            ++right;
        for (int x = left; x < right; ++x)
            row[x] = fillColor;
        painted += std::size_t(right - left);
        if (s.y > 0)
            pushRuns(work, s.y - 1, left, right);
        if (s.y + 1 < work.height())
            pushRuns(work, s.y + 1, left, right);
    }
    return painted;
}

void RegionFill::pushRuns(Picture& work, int y, int left, int right)
{
    const Color* row = work.row(y);
    int x = left;
    while (x < right) {
        while (x < right && row[x] != CellColor)
            ++x;
        if (x == right)
            break;
        pending_.push_back({x, y});
        while (x < right && row[x] == CellColor)
            ++x;
    }
}

} // namespace isletrix
