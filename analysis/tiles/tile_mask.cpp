/*
 * Turns a region's samples into the 0 and 1 cell pixels that findTileCells reads, in one of two
 * ways. The longer one makes a colour picture through regionWorkPicture, which frames it and draws
 * the lines in, and tileMask then takes its white pixels; plainTileMask compares the samples
 * directly. Both write into a buffer zeroed first, so ring pixels outside the region stay 0.
 * Region and tile are in the whole picture's coordinates while the rasters begin at the region's
 * corner, hence the subtractions of region.x and region.y.
 */
#include "analysis/tiles/tile_mask.h"

#include "analysis/measure/intensity_plane.h"

#include <algorithm>

namespace isletrix {

bool regionWorkPicture(const Raster& samples, const Raster* lines, const PixelRect& region, int pictureWidth,
                       int pictureHeight, const CellReading& reading, Picture& out)
{
    if (reading.threshold)
        thresholdPicture(samples, *reading.threshold, reading.level, out);
    else
        toPicture(samples, out);
    // Asked before the frame and lines go in: they turn pixels black, and a grey pixel under them
    // would no longer show in the answer.
    const bool blackAndWhite = isBlackAndWhite(out);
    frameAndMergeLines(lines, region, pictureWidth, pictureHeight, out);
    return blackAndWhite;
}

void frameAndMergeLines(const Raster* lines, const PixelRect& region, int pictureWidth, int pictureHeight,
                        Picture& out)
{
    // The frame: the picture's outermost rows and columns.
    for (int y = 0; y < region.height; ++y) {
        const int py = region.y + y;
        Color* row = out.row(y);
        // Tested on the picture's row, so a region inside the picture gets no frame of its own.
        // With pictureHeight 100 and region.y 98, y = 1 is row 99 and turns black.
        if (py == 0 || py == pictureHeight - 1) {
            std::fill(row, row + region.width, Black);
            continue;
        }
        if (region.x == 0)
            row[0] = Black;
        if (region.x + region.width == pictureWidth)
            row[region.width - 1] = Black;
    }
    if (lines) {
        thread_local Picture drawn;
        toPicture(*lines, drawn);
        // Pixels are paired by index alone, so the lines must have exactly the region's width and
        // height.
        for (std::size_t i = 0; i < out.area(); ++i)
            if (drawn.data()[i] == Black)
                out.data()[i] = Black;
    }
}

void plainTileMask(const Raster& samples, const PixelRect& region, const PixelRect& tile, int pictureWidth,
                   int pictureHeight, TileMask& out)
{
    out.left = tile.x;
    out.top = tile.y;
    out.width = tile.width;
    out.height = tile.height;
    out.intensity.clear();
    const std::size_t stride = out.stride();
    out.cells.assign(stride * std::size_t(tile.height + 2), 0);
    // The ring's rows and columns that lie in the region, less the frame.
    const int y0 = std::max({tile.y - 1, region.y, 1});
    // The ends are exclusive: a tile at y 64, 64 high, in a picture 128 high ends at min(129, 128,
    // 127) = 127, so the frame's row 127 stays 0.
    const int y1 = std::min({tile.y + tile.height + 1, region.y + region.height, pictureHeight - 1});
    const int x0 = std::max({tile.x - 1, region.x, 1});
    const int x1 = std::min({tile.x + tile.width + 1, region.x + region.width, pictureWidth - 1});
    // A sample above the largest reads as the largest, as in toPicture.
    const std::uint16_t top = std::uint16_t(samples.maxSample());
    const std::size_t channels = std::size_t(samples.channels());
    for (int y = y0; y < y1; ++y) {
        const std::uint16_t* in = samples.row(y - region.y) + std::size_t(x0 - region.x) * channels;
        // The + 1 steps over the ring: the tile's first pixel lands in row 1, column 1.
        std::uint8_t* cells = out.cells.data() + std::size_t(y - tile.y + 1) * stride + std::size_t(x0 - tile.x + 1);
        const int n = x1 - x0;
        if (channels == 1) {
            for (int x = 0; x < n; ++x)
                cells[x] = in[x] >= top;
        } else {
            for (int x = 0; x < n; ++x)
                cells[x] = in[3 * x] >= top && in[3 * x + 1] >= top && in[3 * x + 2] >= top;
        }
    }
}

// Needs a picture framed already: unlike plainTileMask it clips to the region alone, and the frame
// becomes 0 only because it is black.
void tileMask(const Picture& work, const PixelRect& region, const PixelRect& tile, const Raster* intensitySamples,
              Intensity intensity, TileMask& out)
{
    out.left = tile.x;
    out.top = tile.y;
    out.width = tile.width;
    out.height = tile.height;
    const std::size_t stride = out.stride();
    out.cells.assign(stride * std::size_t(tile.height + 2), 0);
    std::optional<IntensityPlane> plane;
    if (intensitySamples) {
        plane = intensityPlane(*intensitySamples, intensity);
        out.intensity.assign(out.cells.size(), 0);
    } else {
        out.intensity.clear();
    }
    // The ring's rows and columns that lie in the region.
    const int y0 = std::max(tile.y - 1, region.y);
    const int y1 = std::min(tile.y + tile.height + 1, region.y + region.height);
    const int x0 = std::max(tile.x - 1, region.x);
    const int x1 = std::min(tile.x + tile.width + 1, region.x + region.width);
    for (int y = y0; y < y1; ++y) {
        const Color* in = work.row(y - region.y) + (x0 - region.x);
        std::uint8_t* cells = out.cells.data() + std::size_t(y - tile.y + 1) * stride + std::size_t(x0 - tile.x + 1);
        for (int x = 0; x < x1 - x0; ++x)
            cells[x] = in[x] == White ? 1 : 0;
        // Same offsets as for the cells, so one index serves both buffers.
        if (plane) {
            const std::uint16_t* values = plane->row(y - region.y) + (x0 - region.x);
            std::copy(values, values + (x1 - x0),
                      out.intensity.data() + std::size_t(y - tile.y + 1) * stride + std::size_t(x0 - tile.x + 1));
        }
    }
}

} // namespace isletrix
