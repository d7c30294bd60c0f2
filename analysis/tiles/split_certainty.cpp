#include "analysis/tiles/split_certainty.h"

#include <algorithm>

namespace isletrix {

namespace {

// How far around a region of cells the split reads the picture: the white
// pixels its necks are measured against (18 pixels around a cut's ends),
// its notches' (12), and the first cuts of the regions near it (12), which
// read the white pixels around their own necks in turn.
constexpr int NeckNeighbourhood = 19;
constexpr int SplitNeighbourhood = 25;
static_assert(NeckNeighbourhood + SplitNeighbourhood <= SplitNeighbourhoodReach);

} // namespace

bool cutsAsTheWholePicture(const SplitAnalysis& analysis, const std::vector<std::uint8_t>& unknown,
                           const PixelRect& region, const PixelRect& needed, int pictureWidth, int pictureHeight)
{
    const auto w = std::size_t(region.width);
    const std::size_t area = w * std::size_t(region.height);
    // Each region's box, and whether it is whole: no pixel next to one not
    // known (which may be a cell's and join it to more).
    constexpr std::uint32_t NoRegion = 0xFFFFFFFF;
    const std::size_t regions = analysis.regionCount();
    std::vector<std::uint32_t> regionOf(area, NoRegion);
    std::vector<PixelRect> boxes(regions);
    std::vector<std::uint8_t> whole(regions, 1);
    const std::vector<std::uint32_t>& pixels = analysis.regionPixels();
    for (std::size_t r = 0; r < regions; ++r) {
        int left = region.width, top = region.height, right = -1, bottom = -1;
        for (std::size_t i = analysis.regionStart(r); i < analysis.regionStart(r + 1); ++i) {
            const std::uint32_t p = pixels[i];
            regionOf[p] = std::uint32_t(r);
            const int x = int(p % w), y = int(p / w);
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            const bool nextToUnknown = (x == 0 || unknown[p - 1]) || (x + 1 == region.width || unknown[p + 1])
                                       || (y == 0 || unknown[p - w]) || (y + 1 == region.height || unknown[p + w]);
            if (nextToUnknown)
                whole[r] = 0;
        }
        boxes[r] = {left, top, right - left + 1, bottom - top + 1};
    }
    // A region with a pixel in `needed` is cut as the whole picture cuts it
    // when it is whole, and so is every region near it, with every pixel
    // around it known.
    // Whether any pixel of a box widened by `by` is not known: past the
    // region only where the picture goes on. By sums of the unknown ones.
    std::vector<std::uint32_t> sums((w + 1) * std::size_t(region.height + 1), 0);
    for (int y = 0; y < region.height; ++y) {
        std::uint32_t row = 0;
        for (int x = 0; x < region.width; ++x) {
            row += unknown[std::size_t(y) * w + std::size_t(x)];
            sums[std::size_t(y + 1) * (w + 1) + std::size_t(x + 1)] = sums[std::size_t(y) * (w + 1) + std::size_t(x + 1)] + row;
        }
    }
    const auto unknownAround = [&](const PixelRect& box, int by) {
        if ((box.x - by < 0 && region.x > 0) || (box.y - by < 0 && region.y > 0)
            || (box.x + box.width + by > region.width && region.x + region.width < pictureWidth)
            || (box.y + box.height + by > region.height && region.y + region.height < pictureHeight))
            return true;
        const auto x0 = std::size_t(std::max(0, box.x - by)), x1 = std::size_t(std::min(region.width, box.x + box.width + by));
        const auto y0 = std::size_t(std::max(0, box.y - by)), y1 = std::size_t(std::min(region.height, box.y + box.height + by));
        const auto at = [&](std::size_t x, std::size_t y) { return sums[y * (w + 1) + x]; };
        return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0) > 0;
    };
    // A region's first cuts are the whole picture's when it is whole and
    // everything around its necks is known.
    std::vector<std::int8_t> firstCutsExact(regions, -1);
    const auto firstExact = [&](std::size_t r) {
        if (firstCutsExact[r] < 0)
            firstCutsExact[r] = whole[r] && !unknownAround(boxes[r], NeckNeighbourhood);
        return firstCutsExact[r] == 1;
    };
    for (std::size_t r = 0; r < regions; ++r) {
        const PixelRect& box = boxes[r];
        const PixelRect inPicture{box.x + region.x, box.y + region.y, box.width, box.height};
        const bool meets = inPicture.x < needed.x + needed.width && needed.x < inPicture.x + inPicture.width
                           && inPicture.y < needed.y + needed.height && needed.y < inPicture.y + inPicture.height;
        if (!meets)
            continue;
        // The region's cuts are the whole picture's when, besides, every
        // pixel near it is known and the regions there cut as the whole
        // picture cuts them first.
        if (!firstExact(r) || unknownAround(box, SplitNeighbourhood))
            return false;
        const int x0 = std::max(0, box.x - SplitNeighbourhood), x1 = std::min(region.width, box.x + box.width + SplitNeighbourhood);
        const int y0 = std::max(0, box.y - SplitNeighbourhood), y1 = std::min(region.height, box.y + box.height + SplitNeighbourhood);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t near = regionOf[std::size_t(y) * w + std::size_t(x)];
                if (near != NoRegion && near != r && !firstExact(near))
                    return false;
            }
    }
    return true;
}

} // namespace isletrix
