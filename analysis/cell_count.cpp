#include "cell_count.h"

#include "region_fill.h"

namespace isletrix {

bool exceedsAreaLimit(std::int64_t width, std::int64_t height)
{
    return width * height > AreaLimit;
}

std::string resultText(std::int64_t cellCount)
{
    return std::string(QuantityText) + std::to_string(cellCount);
}

Picture blankLines(int width, int height)
{
    Picture lines(width, height, White);
    lines.frame(lines.width(), lines.height());
    return lines;
}

void frameWorkPicture(Picture& work, int w, int h)
{
    work.setPenColor(Black);
    work.setBrushStyle(BrushStyle::Clear);
    work.frame(w, h);
}

void mergeLines(Picture& work, const Picture& lines)
{
    for (int y = 0; y < work.height(); ++y) {
        Color* out = work.row(y);
        for (int x = 0; x < work.width(); ++x)
            if (out[x] != Black && lines.pixel(x, y) == Black)
                out[x] = Black;
    }
}

void prepareWorkPicture(Picture& work, const Picture& lines)
{
    frameWorkPicture(work, lines.width(), lines.height());
    mergeLines(work, lines);
}

std::int64_t scanCells(Picture& work, FillColorSource& colors, const ProgressCallback& progress)
{
    RegionFill fill;
    std::int64_t cellCount = 0;
    for (int x = 1; x < work.width(); ++x) {
        for (int y = 1; y < work.height(); ++y) {
            if (work.row(y)[x] != CellColor)
                continue;
            fill.StartFill(work, {x, y}, colors.next());
            ++cellCount;
            if (progress && isProgressCell(cellCount))
                progress(work, cellCount);
        }
    }
    return cellCount;
}

} // namespace isletrix
