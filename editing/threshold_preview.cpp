#include "editing/threshold_preview.h"

#include "analysis/count/cell_count.h"
#include "analysis/count/row_halves.h"
#include "analysis/measure/measure_cells.h"

#include <algorithm>

namespace isletrix {

namespace {

// Merges the lines into a framed picture and, when asked, copies it into
// the image, in one pass.
void mergeAndShow(Picture& out, const Picture& lines, LinesArea drawn, PreviewImage image)
{
    // Only black, white and grey are left, which read the same in either
    // channel order, so the image is the picture made opaque.
    const int width = out.width();
    const int left = std::max(drawn.left, 0);
    const int right = std::min({drawn.right, width, lines.width()});
    const int top = std::max(drawn.top, 0);
    const int bottom = std::min({drawn.bottom, out.height(), lines.height()});
    forRowHalves(out.area(), out.height(), out.height() / 2, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            Color* row = out.row(y);
            if (y >= top && y < bottom) {
                const Color* line = lines.row(y);
                for (int x = left; x < right; ++x)
                    row[x] = line[x] == Black ? Black : row[x];
            }
            if (image.bits) {
                std::uint32_t* shown = image.bits + std::size_t(y) * image.pixelsPerRow;
                for (int x = 0; x < width; ++x)
                    shown[x] = row[x] | 0xFF000000u;
            }
        }
    });
}

void copyToImage(const Picture& out, PreviewImage image)
{
    if (!image.bits)
        return;
    for (int y = 0; y < out.height(); ++y) {
        const Color* row = out.row(y);
        std::uint32_t* shown = image.bits + std::size_t(y) * image.pixelsPerRow;
        for (int x = 0; x < out.width(); ++x)
            shown[x] = row[x] | 0xFF000000u;
    }
}

// Paints grey the regions of a work picture that the filter leaves out.
void greyLeftOut(Picture& work, const CellFilter& filter)
{
    if (!filter.active())
        return;
    std::vector<std::uint32_t> labels;
    const CellTable table = labelCells(work, labels);
    std::vector<Color> colors(std::size_t(table.size()) + 1, White);
    table.forEach([&](const CellRecord& cell) {
        if (!filter.keeps(cell))
            colors[std::size_t(cell.number)] = DroppedGrey;
    });
    paintLabelledCells(work, labels, colors);
}

} // namespace

void makeThresholdPreview(const Raster& samples, const ThresholdRule& rule, std::uint32_t level,
                          const Picture& lines, LinesArea drawn, Picture& out, PreviewImage image)
{
    thresholdPicture(samples, rule, level, out);
    frameWorkPicture(out, lines.width(), lines.height());
    mergeAndShow(out, lines, drawn, image);
}

void makeRecipePreview(const PreparedMicrograph& prepared, std::uint32_t level, const Picture& lines,
                       LinesArea drawn, Picture& out, PreviewImage image)
{
    out = cellMask(prepared, level);
    frameWorkPicture(out, lines.width(), lines.height());
    if (!prepared.sizes) {
        mergeAndShow(out, lines, drawn, image);
        return;
    }
    // The regions are those with the lines in: a line may cut a speck off a cell.
    mergeAndShow(out, lines, drawn, {});
    greyLeftOut(out, prepared.sizes->sizeFilter());
    copyToImage(out, image);
}

} // namespace isletrix
