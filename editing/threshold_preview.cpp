#include "editing/threshold_preview.h"

#include "analysis/count/cell_count.h"
#include "analysis/count/row_halves.h"

#include <algorithm>

namespace isletrix {

void makeThresholdPreview(const Raster& samples, const ThresholdRule& rule, std::uint32_t level,
                          const Picture& lines, Picture& out, PreviewImage image)
{
    thresholdPicture(samples, rule, level, out);
    frameWorkPicture(out, lines.width(), lines.height());
    // The lines and the image in one more pass. Only black and white are
    // left, which read the same in either channel order, so the image is
    // the picture made opaque.
    const int width = out.width();
    const int linesWidth = std::min(width, lines.width());
    const int linesHeight = std::min(out.height(), lines.height());
    forRowHalves(out.area(), out.height(), out.height() / 2, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            Color* row = out.row(y);
            if (y < linesHeight) {
                const Color* line = lines.row(y);
                for (int x = 0; x < linesWidth; ++x)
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

} // namespace isletrix
