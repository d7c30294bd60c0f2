#include "analysis/tiles/tiled_count.h"

#include "analysis/fill_colors.h"
#include "analysis/files/file_error.h"
#include "analysis/files/tiled_tiff_write.h"
#include "analysis/stain/stain_separation.h"
#include "analysis/tiles/held_regions.h"
#include "analysis/tiles/plain_split_tiles.h"
#include "analysis/tiles/recipe_tiles.h"
#include "analysis/tiles/seam_join.h"
#include "analysis/tiles/spilled_picture.h"
#include "analysis/tiles/tile_cells.h"
#include "analysis/tiles/tile_grid.h"
#include "analysis/tiles/tile_mask.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <limits>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace isletrix {

int savedTileSide(int tile)
{
    return std::max(16, (tile + 15) / 16 * 16);
}

namespace {

// The rows of a file read as a stream that the tiles of one band read: kept
// as the band slides down, so that rows two bands share are read once.
class HeldBand {
public:
    explicit HeldBand(std::unique_ptr<RegionReader> reader)
        : reader_(std::move(reader))
    {
    }

    // Holds rows [top, bottom), full width, and returns them as regions.
    std::shared_ptr<RegionReader> hold(int top, int bottom)
    {
        auto rows = std::make_shared<Raster>();
        Raster fresh;
        const int kept = rows_ && top >= top_ && top < top_ + rows_->height ? top_ + rows_->height - top : 0;
        if (kept > 0)
            copyRegion(*rows_, 0, top - top_, rows_->width, std::min(kept, bottom - top), *rows);
        if (top + kept < bottom) {
            reader_->read(0, top + kept, reader_->width(), bottom - top - kept, fresh);
            if (kept == 0) {
                *rows = std::move(fresh);
            } else {
                rows->height += fresh.height;
                rows->samples.insert(rows->samples.end(), fresh.samples.begin(), fresh.samples.end());
            }
        }
        rows_ = rows;
        top_ = top;
        return std::make_shared<HeldRegions>(rows_, reader_->path(), 0, top, reader_->width(), reader_->height());
    }

private:
    std::unique_ptr<RegionReader> reader_;
    std::shared_ptr<const Raster> rows_;
    int top_ = 0;
};

// One file as the tiles of a pass read it: a reader per thread where any
// region costs the same, else a band of rows read once for every thread.
class TileSource {
public:
    TileSource(const std::function<std::unique_ptr<RegionReader>()>& open, int threads)
    {
        std::unique_ptr<RegionReader> first = open();
        if (first->randomAccess()) {
            readers_.push_back(std::move(first));
            for (int t = 1; t < threads; ++t)
                readers_.push_back(open());
        } else {
            band_.emplace(std::move(first));
        }
    }
    void holdBand(int top, int bottom)
    {
        if (band_)
            held_ = band_->hold(top, bottom);
    }
    RegionReader& reader(int thread) { return band_ ? *held_ : *readers_[std::size_t(thread)]; }
    // Whether only the band's rows can be read.
    bool banded() const { return band_.has_value(); }

private:
    std::vector<std::unique_ptr<RegionReader>> readers_;
    std::optional<HeldBand> band_;
    std::shared_ptr<RegionReader> held_;
};

struct TileWork {
    int thread;
    int column;
    int row;
    PixelRect tile;
    PixelRect region; // the tile and its halo, within the picture
    const Raster& samples;
    const Raster* lines;
    RegionReader& reader;       // of the picture, for a wider region
    RegionReader* linesReader;  // of the lines, likewise
    bool banded;                // only the band's rows can be read
};

// Calls work(TileWork) for every tile of the rows, band by band, its tiles
// shared among the threads, and then afterBand(row) on this thread. The
// threads live as long as the pass, each with its own buffers, so that
// memory freed by one tile is the next one's.
template <class Work, class AfterBand>
void walkTiles(const TiledCountRequest& request, const TileGrid& grid, int firstRow, int rows, int halo, int threads,
               const char* stage, Work&& work, AfterBand&& afterBand)
{
    // No more threads, and readers, than a band has tiles.
    threads = std::max(1, std::min(threads, grid.across()));
    TileSource picture(request.openPicture, threads);
    std::optional<TileSource> lines;
    if (request.openLines)
        lines.emplace(request.openLines, threads);
    const std::uint64_t total = std::uint64_t(rows) * std::uint64_t(grid.across());
    std::uint64_t done = 0;
    if (request.progress)
        request.progress({stage, 0, total});
    std::vector<Raster> samples(static_cast<std::size_t>(threads));
    std::vector<Raster> drawn(static_cast<std::size_t>(threads));
    std::atomic<int> next{0};
    int row = firstRow;
    int top = 0;
    int bottom = 0;
    bool stop = false; // read by the helpers only between the barriers
    // Of the band's tiles that failed, the first in order is reported,
    // whichever thread failed first: every tile before it was handed out
    // already, and so has been tried.
    std::exception_ptr failure;
    int failedColumn = 0;
    std::mutex failureLock;
    const auto fail = [&](int column) {
        const std::lock_guard lock(failureLock);
        if (!failure || column < failedColumn) {
            failure = std::current_exception();
            failedColumn = column;
        }
        next = grid.across();
    };
    const auto band = [&](int thread) {
        for (int column = next++; column < grid.across(); column = next++) {
            try {
                const PixelRect tile = grid.rect(column, row);
                PixelRect region;
                region.x = std::max(0, tile.x - halo);
                region.y = top;
                region.width = std::min(grid.width, tile.x + tile.width + halo) - region.x;
                region.height = bottom - top;
                Raster& read = samples[std::size_t(thread)];
                picture.reader(thread).read(region.x, region.y, region.width, region.height, read);
                Raster* drawnHere = nullptr;
                if (lines) {
                    drawnHere = &drawn[std::size_t(thread)];
                    lines->reader(thread).read(region.x, region.y, region.width, region.height, *drawnHere);
                }
                work(TileWork{thread, column, row, tile, region, read, drawnHere, picture.reader(thread),
                              lines ? &lines->reader(thread) : nullptr,
                              picture.banded() || (lines && lines->banded())});
            } catch (...) {
                fail(column);
            }
        }
    };
    // Before each band the helpers wait for it to be read; after it, for
    // this thread to take its results.
    std::barrier ready(threads);
    std::barrier finished(threads);
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back([&, t] {
            for (;;) {
                ready.arrive_and_wait();
                if (stop)
                    return;
                band(t);
                finished.arrive_and_wait();
            }
        });
    const auto release = [&] {
        stop = true;
        ready.arrive_and_wait();
    };
    for (; row < firstRow + rows; ++row) {
        try {
            const PixelRect first = grid.rect(0, row);
            top = std::max(0, first.y - halo);
            bottom = std::min(grid.height, first.y + first.height + halo);
            picture.holdBand(top, bottom);
            if (lines)
                lines->holdBand(top, bottom);
        } catch (...) {
            release();
            throw;
        }
        next = 0;
        ready.arrive_and_wait();
        band(0);
        finished.arrive_and_wait();
        try {
            if (failure)
                std::rethrow_exception(failure);
            afterBand(row);
            done += std::uint64_t(grid.across());
            if (request.progress)
                request.progress({stage, done, total});
        } catch (...) {
            release();
            throw;
        }
    }
    release();
}

// Adds the tile's intensities to the histogram, one bin a level, as
// intensityHistogram counts them; straight into the sum, as a histogram of
// every level made for each tile would cost more than a small tile's pixels.
void addIntensities(const Raster& tile, Intensity intensity, std::vector<std::uint64_t>& histogram)
{
    const std::uint32_t top = tile.maxSample();
    histogram.resize(std::max(histogram.size(), std::size_t(top) + 1), 0);
    const int channel = intensityChannel(tile, intensity);
    const auto channels = std::size_t(tile.channels());
    const std::uint16_t* in = tile.samples.data();
    const std::size_t area = tile.area();
    if (channel < 0) {
        for (std::size_t i = 0; i < area; ++i)
            ++histogram[std::min(luma(in[3 * i], in[3 * i + 1], in[3 * i + 2]), top)];
    } else {
        for (std::size_t i = 0; i < area; ++i)
            ++histogram[std::min<std::uint32_t>(in[i * channels + std::size_t(channel)], top)];
    }
}

// What a tile's pixels are read as: under a stain its amount, for the level
// and the intensities alike.
struct TileReading {
    Raster stain;  // the stain's amount over the region
    Raster wider;  // a region a recipe's objects needed more of
    Raster widerLines;
    Raster widerStain;
    Picture widerWork;
    const Raster* intensitySamples = nullptr;
    Intensity intensity = Intensity::Luma;
};

// The tile and its ring, as far as they lie in the picture.
PixelRect ringOf(const PixelRect& tile, const TileGrid& grid)
{
    const int x = std::max(0, tile.x - 1), y = std::max(0, tile.y - 1);
    return {x, y, std::min(grid.width, tile.x + tile.width + 1) - x, std::min(grid.height, tile.y + tile.height + 1) - y};
}

// What a tile's cells are under the recipe, into `work` (over the tile's
// region): attempt(samples, lines, region, out) makes them from the region
// read, or, where an object, hole or region of cells reaches beyond it,
// from regions twice as wide again.
template <class Attempt>
void decideInWiderRegions(const TileWork& tile, const TileGrid& grid, int halo, TileReading& reading, Picture& work,
                          Attempt&& attempt)
{
    if (attempt(tile.samples, tile.lines, tile.region, work))
        return;
    PixelRect wide;
    for (;;) {
        if (tile.banded)
            throw FileError(tile.reader.path() + ": tile at x " + std::to_string(tile.tile.x) + ", y "
                            + std::to_string(tile.tile.y) + ": a cell or hole there reaches farther than "
                            + std::to_string(halo) + " pixels past the tile; count the picture in larger tiles "
                            "or whole");
        halo *= 2;
        wide.x = std::max(0, tile.tile.x - halo);
        wide.y = std::max(0, tile.tile.y - halo);
        wide.width = std::min(grid.width, tile.tile.x + tile.tile.width + halo) - wide.x;
        wide.height = std::min(grid.height, tile.tile.y + tile.tile.height + halo) - wide.y;
        tile.reader.read(wide.x, wide.y, wide.width, wide.height, reading.wider);
        if (tile.linesReader)
            tile.linesReader->read(wide.x, wide.y, wide.width, wide.height, reading.widerLines);
        // The whole picture decides every pixel, so this ends.
        if (attempt(reading.wider, tile.linesReader ? &reading.widerLines : nullptr, wide, reading.widerWork))
            break;
    }
    work.setSize(tile.region.width, tile.region.height);
    for (int y = 0; y < tile.region.height; ++y) {
        const Color* from = reading.widerWork.row(tile.region.y - wide.y + y) + (tile.region.x - wide.x);
        std::copy(from, from + tile.region.width, work.row(y));
    }
}

// The recipe's work picture of a tile's region: its cells, the frame and
// lines, and the split's cuts where it splits.
void recipeTileWork(const CellReading& cells, const TileWork& tile, const TileGrid& grid, int halo,
                    TileReading& reading, Picture& work)
{
    const RecipeTiles& recipe = *cells.recipe;
    const PixelRect needed = ringOf(tile.tile, grid);
    if (cells.split) {
        decideInWiderRegions(tile, grid, halo, reading, work,
                             [&](const Raster& samples, const Raster* lines, const PixelRect& region, Picture& out) {
                                 return recipe.splitWork(samples, lines, region, needed, grid.width, grid.height,
                                                         *cells.split, out);
                             });
        return;
    }
    decideInWiderRegions(tile, grid, halo, reading, work,
                         [&](const Raster& samples, const Raster*, const PixelRect& region, Picture& out) {
                             return recipe.cellMask(samples, region, needed, grid.width, grid.height, out);
                         });
    frameAndMergeLines(tile.lines, tile.region, grid.width, grid.height, work);
}

// The samples a count without a recipe reads: under a stain its amount
// (made into `stain`), else the samples themselves.
const Raster& samplesRead(const CellReading& cells, const Raster& samples, Raster& stain)
{
    if (!(cells.threshold && cells.threshold->stain))
        return samples;
    stain = stainRaster(samples, *cells.threshold->stain);
    return stain;
}

// The work picture of a region without a recipe from the samples it reads
// (samplesRead): thresholded or as they stand, framed, lines drawn. Returns
// whether the pixels were all pure black or white as read.
bool plainWorkPicture(const CellReading& cells, const Raster& read, const Raster* lines, const PixelRect& region,
                      const TileGrid& grid, Picture& out)
{
    CellReading plain = cells;
    if (plain.threshold && plain.threshold->stain) {
        plain.threshold->stain.reset();
        plain.threshold->intensity = Intensity::Luma;
    }
    return regionWorkPicture(read, lines, region, grid.width, grid.height, plain, out);
}

// The work picture of a tile's region; returns whether its pixels were all
// pure black or white as read.
bool tileWorkPicture(const CellReading& cells, const TileWork& tile, const TileGrid& grid, int halo,
                     TileReading& reading, Picture& work)
{
    const std::optional<ThresholdRule>& rule = cells.threshold;
    reading.intensitySamples = &tile.samples;
    reading.intensity = rule ? rule->intensity : Intensity::Luma;
    if (rule && rule->stain) {
        reading.stain = stainRaster(tile.samples, *rule->stain);
        reading.intensitySamples = &reading.stain;
        reading.intensity = Intensity::Luma;
    }
    if (cells.recipe) {
        recipeTileWork(cells, tile, grid, halo, reading, work);
        return false;
    }
    const bool blackAndWhite = plainWorkPicture(cells, *reading.intensitySamples, tile.lines, tile.region, grid, work);
    if (cells.split) {
        const PixelRect needed = ringOf(tile.tile, grid);
        decideInWiderRegions(tile, grid, halo, reading, work,
                             [&](const Raster& samples, const Raster* lines, const PixelRect& region, Picture& out) {
                                 // The first try is the tile's own region, its picture made above.
                                 if (&out != &work)
                                     plainWorkPicture(cells, samplesRead(cells, samples, reading.widerStain), lines,
                                                      region, grid, out);
                                 return splitRegionWork(out, region, needed, grid.width, grid.height,
                                                        cells.split->choice);
                             });
    }
    return blackAndWhite;
}

int threadsOf(const TiledCountRequest& request)
{
    return request.threads > 0 ? request.threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

// Whether a pass after the count finds each tile's cells again, and so
// needs every cell's scan key.
bool paints(const TiledCountRequest& request)
{
    return !request.save.empty() || bool(request.cellNumbers);
}

// The cells of a count in tiles, in number order, as the table reads them.
class TiledCells : public CellList {
public:
    TiledCells(std::vector<CellPart> cells, int width, int height, bool intensity)
        : cells_(std::move(cells))
        , width_(width)
        , height_(height)
        , intensity_(intensity)
    {
    }
    std::int64_t size() const override { return std::int64_t(cells_.size()); }
    bool hasIntensity() const override { return intensity_; }
    void forEach(const std::function<void(const CellRecord&)>& visit) const override
    {
        for (std::size_t i = 0; i < cells_.size(); ++i)
            visit(record(i));
    }
    CellRecord record(std::size_t i) const
    {
        const CellPart& part = cells_[i];
        CellRecord cell = recordOfSums(std::int64_t(i) + 1,
                                       {part.area, part.sumX, part.sumY, part.perimeter, part.xMin, part.yMin,
                                        part.xMax, part.yMax, part.firstY},
                                       width_, height_);
        if (intensity_) {
            cell.meanIntensity = double(part.intensitySum) / double(part.area);
            cell.minIntensity = part.intensityMin;
            cell.maxIntensity = part.intensityMax;
        }
        return cell;
    }

private:
    std::vector<CellPart> cells_;
    int width_;
    int height_;
    bool intensity_;
};

bool byScan(const CellPart& a, const CellPart& b)
{
    return a.scanKey() < b.scanKey();
}

} // namespace

TileGrid tileGridOf(const TiledCountRequest& request)
{
    const std::unique_ptr<RegionReader> file = request.openPicture();
    TileGrid grid;
    grid.width = file->width();
    grid.height = file->height();
    grid.tile = std::max(1, request.save.empty() ? request.tile : savedTileSide(request.tile));
    if (request.openLines) {
        const std::unique_ptr<RegionReader> lines = request.openLines();
        if (lines->width() != grid.width || lines->height() != grid.height)
            throw FileError(lines->path() + ": the lines picture is " + std::to_string(lines->width()) + " x "
                            + std::to_string(lines->height()) + ", but " + file->path() + " is "
                            + std::to_string(grid.width) + " x " + std::to_string(grid.height));
    }
    if (request.threshold && request.threshold->level) {
        const std::uint32_t top = thresholdLevels(request, file->bits()) - 1;
        if (*request.threshold->level > top)
            throw FileError(file->path() + ": level " + std::to_string(*request.threshold->level)
                            + " is outside the picture's range 0 to " + std::to_string(top));
    }
    return grid;
}

namespace {

// The steps a cluster runs apart pass levels alone between them, which the
// recipe's clip does not fit in.
void refuseRecipeInSteps(const TiledCountRequest& request)
{
    if (request.threshold && request.threshold->recipe)
        throw std::invalid_argument("the recipe is counted in tiles on one machine only");
}

// The histogram of the rows' intensities as the level reads them: under a
// recipe of the prepared samples, before their clip.
std::vector<std::uint64_t> histogramOfRows(const TiledCountRequest& request, const TileGrid& grid, int firstRow,
                                           int rows, const RecipeTiles* recipe, SeedRange* seedRange = nullptr)
{
    const int threads = threadsOf(request);
    std::vector<std::vector<std::uint64_t>> histograms(static_cast<std::size_t>(threads));
    const ThresholdRule& rule = *request.threshold;
    std::vector<Raster> stains(recipe || !rule.stain ? 0 : std::size_t(threads));
    // The seeds' range is read in the same pass, with its wider halo.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<SeedRange> ranges(static_cast<std::size_t>(threads), SeedRange{inf, -inf});
    int halo = recipe ? recipe->preparingReach() : 0;
    if (seedRange)
        halo = std::max(halo, SplitBrightness::brightnessReach(recipe->sizes()));
    walkTiles(
        request, grid, firstRow, rows, halo, threads, "reading levels",
        [&](const TileWork& tile) {
            std::vector<std::uint64_t>& histogram = histograms[std::size_t(tile.thread)];
            if (recipe) {
                recipe->addPreparedHistogram(tile.samples, tile.region, tile.tile, grid.width, grid.height,
                                             histogram);
                if (seedRange)
                    recipe->addSeedRange(tile.samples, tile.region, tile.tile, grid.width, grid.height,
                                         ranges[std::size_t(tile.thread)]);
            } else if (rule.stain) {
                Raster& stain = stains[std::size_t(tile.thread)];
                stain = stainRaster(tile.samples, *rule.stain);
                addIntensities(stain, Intensity::Luma, histogram);
            } else {
                addIntensities(tile.samples, rule.intensity, histogram);
            }
        },
        [](int) {});
    std::vector<std::uint64_t>& all = histograms[0];
    for (int t = 1; t < threads; ++t) {
        all.resize(std::max(all.size(), histograms[std::size_t(t)].size()), 0);
        for (std::size_t v = 0; v < histograms[std::size_t(t)].size(); ++v)
            all[v] += histograms[std::size_t(t)][v];
    }
    if (seedRange) {
        *seedRange = ranges[0];
        for (const SeedRange& range : ranges)
            seedRange->least = std::min(seedRange->least, range.least), seedRange->most = std::max(seedRange->most, range.most);
    }
    return all;
}

// How far around each tile the count reads.
int countHalo(const CellReading& reading)
{
    if (!reading.recipe)
        return reading.split ? plainSplitReach() : 1;
    return reading.split ? reading.recipe->splitReach(reading.split->choice) : reading.recipe->cellReach();
}

// What every tile finds, each decided from its margin or wider ones:
// attempt(tile, samples, lines, region, out, reading, found) adds what the
// tile finds to `found` where the region decides it.
template <class Found, class Attempt>
std::vector<Found> gatherFromTiles(const TiledCountRequest& request, const TileGrid& grid, int halo,
                                   const char* stage, Attempt&& attempt)
{
    const int threads = threadsOf(request);
    std::vector<std::vector<Found>> found(static_cast<std::size_t>(threads));
    std::vector<TileReading> readings(static_cast<std::size_t>(threads));
    std::vector<Picture> works(static_cast<std::size_t>(threads));
    walkTiles(
        request, grid, 0, grid.down(), halo, threads, stage,
        [&](const TileWork& tile) {
            const std::size_t t = std::size_t(tile.thread);
            decideInWiderRegions(tile, grid, halo, readings[t], works[t],
                                 [&](const Raster& samples, const Raster* lines, const PixelRect& region, Picture& out) {
                                     return attempt(tile, samples, lines, region, out, readings[t], found[t]);
                                 });
        },
        [](int) {});
    std::vector<Found> all;
    for (const std::vector<Found>& some : found)
        all.insert(all.end(), some.begin(), some.end());
    return all;
}

// The smallest cell a split without a recipe keeps whole, of the whole
// picture's regions (defaultSmallestCellOf), each found in the tile its
// first pixel lies in.
double smallestCellOfRegions(const TiledCountRequest& request, const TileGrid& grid, const CellReading& cells)
{
    using Peak = std::pair<std::uint32_t, std::size_t>;
    return defaultSmallestCellOf(gatherFromTiles<Peak>(
        request, grid, plainSplitReach(), "reading the regions' sizes",
        [&](const TileWork& tile, const Raster& samples, const Raster* lines, const PixelRect& region, Picture& out,
            TileReading& reading, std::vector<Peak>& peaks) {
            plainWorkPicture(cells, samplesRead(cells, samples, reading.widerStain), lines, region, grid, out);
            return addRegionPeaks(out, region, tile.tile, grid.width, grid.height, peaks);
        }));
}

// The brightness of the pixels of no cell over the whole picture, as an
// automatic split weighs regions against it: a pass of the recipe's cells.
double backgroundOfCells(const TiledCountRequest& request, const TileGrid& grid, const CellReading& cells)
{
    const int threads = threadsOf(request);
    const int halo = cells.recipe->cellReach();
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(threads), 0), counts(static_cast<std::size_t>(threads), 0);
    std::vector<TileReading> readings(static_cast<std::size_t>(threads));
    std::vector<Picture> works(static_cast<std::size_t>(threads));
    CellReading unsplit = cells;
    unsplit.split = nullptr;
    walkTiles(
        request, grid, 0, grid.down(), halo, threads, "reading the background",
        [&](const TileWork& tile) {
            const std::size_t t = std::size_t(tile.thread);
            tileWorkPicture(unsplit, tile, grid, halo, readings[t], works[t]);
            cells.recipe->addBackground(tile.samples, works[t], tile.region, tile.tile, sums[t], counts[t]);
        },
        [](int) {});
    std::uint64_t sum = 0, count = 0;
    for (int t = 0; t < threads; ++t)
        sum += sums[std::size_t(t)], count += counts[std::size_t(t)];
    return count ? double(sum) / double(count) : 0;
}

// The typical cell's area as an automatic split takes it: from the single
// cells of the whole picture, each found in the tile its first pixel lies
// in. A pass of the split, the background known.
double typicalAreaOfCells(const TiledCountRequest& request, const TileGrid& grid, const CellReading& cells)
{
    const std::vector<std::size_t> areas = gatherFromTiles<std::size_t>(
        request, grid, countHalo(cells), "reading the cells' size",
        [&](const TileWork& tile, const Raster& samples, const Raster* lines, const PixelRect& region, Picture& out,
            TileReading&, std::vector<std::size_t>& found) {
            return cells.recipe->splitWork(samples, lines, region, tile.tile, grid.width, grid.height, *cells.split,
                                           out, &tile.tile, &found);
        });
    return typicalCellArea(areas, diameterCellArea(cells.recipe->sizes()));
}

} // namespace

std::uint32_t thresholdLevels(const TiledCountRequest& request, int pictureBits)
{
    return std::uint32_t(1) << (request.threshold && request.threshold->stain ? StainBits : pictureBits);
}

std::vector<std::uint64_t> histogramOfTileRows(const TiledCountRequest& request, const TileGrid& grid, int firstRow,
                                               int rows)
{
    refuseRecipeInSteps(request);
    return histogramOfRows(request, grid, firstRow, rows, nullptr);
}

std::uint32_t levelOfHistogram(const TiledCountRequest& request, const std::vector<std::uint64_t>& histogram)
{
    return thresholdLevel(histogram, std::uint32_t(histogram.size()) - 1, *request.threshold);
}

namespace {


TileRowsCount countRows(const TiledCountRequest& request, const TileGrid& grid, const CellReading& reading,
                        int firstRow, int rows)
{
    const int threads = threadsOf(request);
    const int halo = countHalo(reading);
    const bool measure = request.table || request.filter.active();
    const bool painted = paints(request);
    TileRowsCount counted;
    counted.grid = grid;
    counted.firstRow = firstRow;
    counted.rows = rows;
    std::vector<TileCells> band(std::size_t(grid.across()));
    std::vector<std::uint8_t> bandBlackAndWhite(std::size_t(grid.across()));
    std::vector<TileMask> masks(std::size_t(threads), TileMask{});
    std::vector<Picture> works(std::size_t(threads), Picture{});
    std::vector<TileReading> readings(static_cast<std::size_t>(threads));
    walkTiles(
        request, grid, firstRow, rows, halo, threads, "counting",
        [&](const TileWork& tile) {
            TileMask& mask = masks[std::size_t(tile.thread)];
            // Only a table of a picture without a threshold asks whether
            // the picture is pure black and white.
            if (!request.threshold && !tile.lines && !request.table && !reading.split) {
                plainTileMask(tile.samples, tile.region, tile.tile, grid.width, grid.height, mask);
            } else {
                Picture& work = works[std::size_t(tile.thread)];
                TileReading& read = readings[std::size_t(tile.thread)];
                bandBlackAndWhite[std::size_t(tile.column)] = tileWorkPicture(reading, tile, grid, halo, read, work);
                tileMask(work, tile.region, tile.tile, request.table ? read.intensitySamples : nullptr,
                         read.intensity, mask);
            }
            findTileCells(mask, grid.neighbours(tile.column, tile.row), measure, false,
                          band[std::size_t(tile.column)]);
        },
        [&](int row) {
            // The cells a tile closes alone are done with at once; the parts
            // along the seams wait for the join.
            for (int column = 0; column < grid.across(); ++column) {
                const TileCells& cells = band[std::size_t(column)];
                counted.tiles.push_back(seamsOf(cells, grid.neighbours(column, row)));
                counted.blackAndWhite = counted.blackAndWhite && bandBlackAndWhite[std::size_t(column)];
                for (std::size_t p = 0; p < cells.parts.size(); ++p) {
                    if (cells.open[p])
                        continue;
                    ++counted.closedCount;
                    if (measure)
                        counted.closed.push_back(cells.parts[p]);
                    else if (painted)
                        counted.closedFirsts.push_back(cells.parts[p].scanKey());
                }
            }
        });
    return counted;
}

} // namespace

TileRowsCount countTileRows(const TiledCountRequest& request, const TileGrid& grid, std::uint32_t level,
                            int firstRow, int rows)
{
    refuseRecipeInSteps(request);
    return countRows(request, grid, CellReading{request.threshold, level}, firstRow, rows);
}

namespace {

// The join of every tile row's count, with what painting needs of it.
struct JoinedCount {
    TiledCount result;
    std::unique_ptr<SeamJoin> seams;
    std::vector<std::uint64_t> firsts; // every cell's, sorted: its number - 1 is its index
    std::shared_ptr<TiledCells> table;
};

JoinedCount joinRows(const TiledCountRequest& request, const TileGrid& grid, std::optional<std::uint32_t> level,
                     std::vector<TileRowsCount> counted, bool painted)
{
    std::sort(counted.begin(), counted.end(),
              [](const TileRowsCount& a, const TileRowsCount& b) { return a.firstRow < b.firstRow; });
    int expected = 0;
    for (const TileRowsCount& rows : counted) {
        if (rows.grid.width != grid.width || rows.grid.height != grid.height || rows.grid.tile != grid.tile
            || rows.firstRow != expected || rows.tiles.size() != std::size_t(rows.rows) * std::size_t(grid.across()))
            throw std::invalid_argument("tile rows to join do not make up the picture");
        expected += rows.rows;
    }
    if (expected != grid.down())
        throw std::invalid_argument("tile rows to join do not make up the picture");
    JoinedCount joined;
    joined.result.width = grid.width;
    joined.result.height = grid.height;
    joined.result.level = level;
    joined.seams = std::make_unique<SeamJoin>(grid);
    const bool measure = request.table || request.filter.active();
    std::int64_t closedCount = 0;
    bool blackAndWhite = true;
    std::vector<CellPart> closed;
    for (TileRowsCount& rows : counted) {
        for (int r = 0; r < rows.rows; ++r)
            for (int column = 0; column < grid.across(); ++column)
                joined.seams->addTile(column, rows.firstRow + r,
                                      std::move(rows.tiles[std::size_t(r) * std::size_t(grid.across()) + column]));
        closedCount += rows.closedCount;
        blackAndWhite = blackAndWhite && rows.blackAndWhite;
        if (measure) {
            closed.insert(closed.end(), rows.closed.begin(), rows.closed.end());
        } else if (painted) {
            joined.firsts.insert(joined.firsts.end(), rows.closedFirsts.begin(), rows.closedFirsts.end());
        }
        rows = TileRowsCount{};
    }
    joined.seams->join();
    const std::int64_t cells = closedCount + std::int64_t(joined.seams->cells().size());
    if (measure) {
        closed.insert(closed.end(), joined.seams->cells().begin(), joined.seams->cells().end());
        std::sort(closed.begin(), closed.end(), byScan);
        if (painted)
            for (const CellPart& cell : closed)
                joined.firsts.push_back(cell.scanKey());
        joined.table = std::make_shared<TiledCells>(std::move(closed), grid.width, grid.height,
                                                    request.table && (request.threshold || !blackAndWhite));
        joined.result.table.emplace(grid.width, grid.height, joined.table);
        joined.result.cells = keptCells(*joined.result.table, request.filter);
        joined.result.leftOut = cells - joined.result.cells;
    } else {
        joined.result.cells = cells;
        if (painted) {
            for (const CellPart& cell : joined.seams->cells())
                joined.firsts.push_back(cell.scanKey());
            std::sort(joined.firsts.begin(), joined.firsts.end());
        }
    }
    return joined;
}

// Each tile found again, each part given its cell's number and so its
// colour, written to the save and handed to the caller.
void paintTiles(const TiledCountRequest& request, const TileGrid& grid, const JoinedCount& joined,
                const CellReading& reading)
{
    const int threads = threadsOf(request);
    const int halo = reading.recipe || reading.split ? countHalo(reading) : 0;
    std::optional<TiledTiffWriter> writer;
    if (!request.save.empty())
        writer.emplace(request.save, grid.width, grid.height, grid.tile);
    const FillColorSource colors(request.seed);
    const SeamJoin& seams = *joined.seams;
    std::mutex writing;
    std::vector<TileMask> masks(std::size_t(threads), TileMask{});
    std::vector<Picture> works(std::size_t(threads), Picture{});
    std::vector<TileCells> found(std::size_t(threads), TileCells{});
    std::vector<std::vector<std::uint32_t>> numbers(std::size_t(threads), std::vector<std::uint32_t>{});
    std::vector<TileReading> readings(static_cast<std::size_t>(threads));
    walkTiles(
        request, grid, 0, grid.down(), halo, threads, "painting",
        [&](const TileWork& tile) {
            Picture& work = works[std::size_t(tile.thread)];
            tileWorkPicture(reading, tile, grid, halo, readings[std::size_t(tile.thread)], work);
            TileMask& mask = masks[std::size_t(tile.thread)];
            tileMask(work, tile.region, tile.tile, nullptr, Intensity::Luma, mask);
            TileCells& cells = found[std::size_t(tile.thread)];
            findTileCells(mask, grid.neighbours(tile.column, tile.row), false, true, cells);
            std::vector<std::size_t> indexOf(cells.parts.size());
            std::uint64_t open = seams.openBase(tile.column, tile.row);
            for (std::size_t p = 0; p < cells.parts.size(); ++p) {
                const std::uint64_t key =
                    cells.open[p] ? seams.cells()[seams.cellOf(open++)].scanKey() : cells.parts[p].scanKey();
                indexOf[p] = std::size_t(std::lower_bound(joined.firsts.begin(), joined.firsts.end(), key)
                                         - joined.firsts.begin());
            }
            if (request.cellNumbers) {
                std::vector<std::uint32_t>& cellNumbers = numbers[std::size_t(tile.thread)];
                cellNumbers.resize(cells.labels.size());
                for (std::size_t i = 0; i < cells.labels.size(); ++i)
                    cellNumbers[i] = cells.labels[i] == 0 ? 0 : std::uint32_t(indexOf[cells.labels[i] - 1] + 1);
                request.cellNumbers(tile.tile, cellNumbers.data());
            }
            if (!writer)
                return;
            std::vector<Color> colorOf(cells.parts.size());
            for (std::size_t p = 0; p < cells.parts.size(); ++p) {
                const Color drawn = colors.ahead(indexOf[p]);
                colorOf[p] = request.filter.active()
                    ? filteredCellColor(request.filter.keeps(joined.table->record(indexOf[p])), drawn)
                    : drawn;
            }
            // The tile's part of its region's work picture.
            const int left = tile.tile.x - tile.region.x, top = tile.tile.y - tile.region.y;
            for (int y = 0; y < tile.tile.height; ++y) {
                const std::uint32_t* labels = cells.labels.data() + std::size_t(y) * std::size_t(tile.tile.width);
                Color* row = work.row(top + y) + left;
                for (int x = 0; x < tile.tile.width; ++x)
                    if (labels[x] != 0)
                        row[x] = colorOf[labels[x] - 1];
            }
            const std::lock_guard lock(writing);
            writer->writeTile(tile.tile.x, tile.tile.y, work.row(top) + left, std::size_t(work.width()));
        },
        [](int) {});
    if (writer)
        writer->commit();
}

} // namespace

TiledCount joinTileRows(const TiledCountRequest& request, std::optional<std::uint32_t> level,
                        std::vector<TileRowsCount> counted)
{
    if (counted.empty())
        throw std::invalid_argument("no tile rows to join");
    const TileGrid grid = counted.front().grid;
    return std::move(joinRows(request, grid, level, std::move(counted), false).result);
}

TiledCount countInTiles(const TiledCountRequest& asked)
{
    // The recipe's cells and the split's regions may reach past a tile's
    // band, and the tile then reads a wider region: a picture (or lines)
    // read as a stream is set aside first.
    std::optional<TiledCountRequest> spilled;
    if ((asked.threshold && asked.threshold->recipe) || asked.split) {
        const auto setAside = [&](std::function<std::unique_ptr<RegionReader>()> TiledCountRequest::*open) {
            std::unique_ptr<RegionReader> file = (asked.*open)();
            if (file->randomAccess())
                return;
            if (!spilled)
                spilled.emplace(asked);
            (*spilled).*open = spillToFile(*file);
        };
        setAside(&TiledCountRequest::openPicture);
        if (asked.openLines)
            setAside(&TiledCountRequest::openLines);
    }
    const TiledCountRequest& request = spilled ? *spilled : asked;
    const TileGrid grid = tileGridOf(request);
    // A plain threshold's level is told; the recipe's applies to what it
    // prepared.
    std::optional<std::uint32_t> level;
    std::optional<RecipeTiles> recipe;
    std::optional<TiledSplit> split;
    CellReading reading{request.threshold, 0, nullptr, nullptr};
    if (request.threshold && request.threshold->recipe) {
        recipe.emplace(*request.threshold, request.openPicture()->bits());
        if (request.split)
            split.emplace(TiledSplit{*request.split, std::nullopt, std::nullopt});
        SeedRange range;
        const bool seedsOnBrightness = split && RecipeTiles::splitSeedsOnBrightness(split->choice);
        recipe->chooseLevel(
            histogramOfRows(request, grid, 0, grid.down(), &*recipe, seedsOnBrightness ? &range : nullptr));
        if (seedsOnBrightness)
            split->seedRange = range;
        reading.level = recipe->level();
        reading.recipe = &*recipe;
        reading.split = split ? &*split : nullptr;
        if (split && splitWeighsBackground(split->choice, true)) {
            split->background = backgroundOfCells(request, grid, reading);
            split->cellArea = typicalAreaOfCells(request, grid, reading);
        }
    } else {
        if (request.threshold) {
            level = request.threshold->level
                        ? *request.threshold->level
                        : levelOfHistogram(request, histogramOfRows(request, grid, 0, grid.down(), nullptr));
            reading.level = *level;
        }
        if (request.split) {
            split.emplace(TiledSplit{*request.split, std::nullopt, std::nullopt, std::nullopt});
            if (!split->choice.smallestCell)
                split->choice.smallestCell = smallestCellOfRegions(request, grid, reading);
            reading.split = &*split;
        }
    }
    const bool painted = paints(request);
    std::vector<TileRowsCount> counted;
    counted.push_back(countRows(request, grid, reading, 0, grid.down()));
    JoinedCount joined = joinRows(request, grid, level, std::move(counted), painted);
    if (painted)
        paintTiles(request, grid, joined, reading);
    return std::move(joined.result);
}

} // namespace isletrix
