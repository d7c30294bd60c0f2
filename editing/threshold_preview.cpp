#include "editing/threshold_preview.h"

#include "analysis/count/cell_count.h"
#include "analysis/count/row_halves.h"

#include <algorithm>

namespace isletrix {

void makeThresholdPreview(const Raster& samples, const ThresholdRule& rule, std::uint32_t level,
                          const Picture& lines, LinesArea drawn, Picture& out, PreviewImage image)
{
    thresholdPicture(samples, rule, level, out);
    frameWorkPicture(out, lines.width(), lines.height());
    // The lines and the image in one more pass. Only black and white are
    // left, which read the same in either channel order, so the image is
    // the picture made opaque.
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

} // namespace isletrix
