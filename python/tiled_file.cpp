/*
 * Counts a picture file tile by tile. The parsed options and the tile choice become one request,
 * whose callbacks open the picture, open the lines array if there is one and store cell numbers;
 * countInTiles then does the work. The lines array is served through the same reader interface as
 * a picture, region by region.
 */
#include "tiled_file.h"

#include <algorithm>

namespace isletrix::python {

namespace {

class LinesRegions : public RegionReader {
public:
    explicit LinesRegions(const StridedView& lines)
        : lines_(lines)
    {
        path_ = "lines";
        width_ = lines.width;
        height_ = lines.height;
        kind_ = SampleKind::Grey;
        bits_ = 8;
    }
    // Any nonzero byte becomes 0 and a zero byte 255. Strides are distances in bytes, so rows and
    // columns need not be adjacent in memory; the region asked for must lie inside the array.
    void read(int x, int y, int cols, int rows, Raster& into) override
    {
        into.width = cols;
        into.height = rows;
        into.kind = SampleKind::Grey;
        into.bits = 8;
        into.samples.resize(std::size_t(cols) * std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            const unsigned char* row = lines_.data + std::ptrdiff_t(y + r) * lines_.rowStride;
            std::uint16_t* out = into.row(r);
            for (int c = 0; c < cols; ++c)
                out[c] = row[std::ptrdiff_t(x + c) * lines_.columnStride] ? 0 : 255;
        }
    }
    bool randomAccess() const override { return true; }

private:
    StridedView lines_;
};

} // namespace

std::unique_ptr<RegionReader> linesRegions(const StridedView& lines)
{
    return std::make_unique<LinesRegions>(lines);
}

TiledFileCount countFileInTiles(const cli::SingleCount& options, const cli::TileChoice& choice,
                                const std::optional<StridedView>& lines, bool withLabels)
{
    TiledCountRequest request;
    request.openPicture = choice.plane.open;
    // The view is captured by value, so the callback does not depend on the optional passed in,
    // only on the array's memory.
    if (lines)
        request.openLines = [view = *lines] { return linesRegions(view); };
    request.threshold = options.read.threshold;
    request.tile = choice.side;
    request.table = true;
    TiledFileCount result;
    result.sizes = givenSizes(options.read.threshold);
    // Needs result.sizes set first, and the same filter goes into both the request and the result.
    result.filter = request.filter = countFilter(options.filter, result.sizes);
    if (options.split)
        request.split = SplitChoice{options.splitSeeds, options.smallestCell};
    if (withLabels) {
        const std::unique_ptr<RegionReader> header = choice.plane.open();
        const auto width = std::size_t(header->width());
        // Every entry is written by the tile it lies in.
        result.labels = std::make_shared<BigVector<std::uint32_t>>(header->area());
        // The raw pointer stays valid because result.labels holds the vector throughout the count.
        // In a picture 1000 wide, row 2 of a tile at x 256, y 512 is copied to index 514 * 1000 +
        // 256 = 514256.
        request.cellNumbers = [labels = result.labels.get(), width](const PixelRect& tile, const std::uint32_t* cells) {
            for (int y = 0; y < tile.height; ++y)
                std::copy(cells + std::size_t(y) * std::size_t(tile.width),
                          cells + std::size_t(y + 1) * std::size_t(tile.width),
                          labels->data() + std::size_t(tile.y + y) * width + std::size_t(tile.x));
        };
    }
    result.counted = countInTiles(request);
    return result;
}

} // namespace isletrix::python
