#include "analysis/tiles/tiled_count.h"

#include "analysis/fill_colors.h"
#include "analysis/files/file_error.h"
#include "analysis/files/tiled_tiff_write.h"
#include "analysis/tiles/held_regions.h"
#include "analysis/tiles/seam_join.h"
#include "analysis/tiles/tile_cells.h"
#include "analysis/tiles/tile_grid.h"
#include "analysis/tiles/tile_mask.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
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
};

// Calls work(TileWork) for every tile, band by band, its tiles shared among
// the threads, and then afterBand(row) on this thread.
template <class Work, class AfterBand>
void walkTiles(const TiledCountRequest& request, const TileGrid& grid, int halo, int threads, const char* stage,
               Work&& work, AfterBand&& afterBand)
{
    TileSource picture(request.openPicture, threads);
    std::optional<TileSource> lines;
    if (request.openLines)
        lines.emplace(request.openLines, threads);
    const std::uint64_t total = grid.count();
    std::uint64_t done = 0;
    if (request.progress)
        request.progress({stage, 0, total});
    for (int row = 0; row < grid.down(); ++row) {
        const PixelRect first = grid.rect(0, row);
        const int top = std::max(0, first.y - halo);
        const int bottom = std::min(grid.height, first.y + first.height + halo);
        picture.holdBand(top, bottom);
        if (lines)
            lines->holdBand(top, bottom);
        std::atomic<int> next{0};
        std::exception_ptr failure;
        std::mutex failureLock;
        const auto run = [&](int thread) {
            Raster samples;
            Raster drawn;
            for (int column = next++; column < grid.across(); column = next++) {
                try {
                    const PixelRect tile = grid.rect(column, row);
                    PixelRect region;
                    region.x = std::max(0, tile.x - halo);
                    region.y = top;
                    region.width = std::min(grid.width, tile.x + tile.width + halo) - region.x;
                    region.height = bottom - top;
                    picture.reader(thread).read(region.x, region.y, region.width, region.height, samples);
                    if (lines)
                        lines->reader(thread).read(region.x, region.y, region.width, region.height, drawn);
                    work(TileWork{thread, column, row, tile, region, samples, lines ? &drawn : nullptr});
                } catch (...) {
                    const std::lock_guard lock(failureLock);
                    if (!failure)
                        failure = std::current_exception();
                    next = grid.across();
                }
            }
        };
        const int helpers = std::min(threads, grid.across()) - 1;
        std::vector<std::thread> running;
        for (int t = 0; t < helpers; ++t)
            running.emplace_back(run, t + 1);
        run(0);
        for (std::thread& t : running)
            t.join();
        if (failure)
            std::rethrow_exception(failure);
        afterBand(row);
        done += std::uint64_t(grid.across());
        if (request.progress)
            request.progress({stage, done, total});
    }
}

// The level a threshold applies: its own, checked against the picture's
// range, or its method's on the histogram of every tile summed.
std::uint32_t levelOf(const TiledCountRequest& request, const TileGrid& grid, const RegionReader& file, int threads)
{
    const ThresholdRule& rule = *request.threshold;
    const std::uint32_t top = (std::uint32_t(1) << file.bits()) - 1;
    if (rule.level) {
        if (*rule.level > top)
            throw FileError(file.path() + ": level " + std::to_string(*rule.level)
                            + " is outside the picture's range 0 to " + std::to_string(top));
        return *rule.level;
    }
    std::vector<std::vector<std::uint64_t>> histograms(std::size_t(threads),
                                                       std::vector<std::uint64_t>(std::size_t(top) + 1, 0));
    walkTiles(
        request, grid, 0, threads, "reading levels",
        [&](const TileWork& tile) {
            const std::vector<std::uint64_t> counted = intensityHistogram(tile.samples, rule.intensity);
            std::vector<std::uint64_t>& sum = histograms[std::size_t(tile.thread)];
            for (std::size_t v = 0; v < counted.size(); ++v)
                sum[v] += counted[v];
        },
        [](int) {});
    for (int t = 1; t < threads; ++t)
        for (std::size_t v = 0; v <= top; ++v)
            histograms[0][v] += histograms[std::size_t(t)][v];
    return thresholdLevel(histograms[0], top, rule);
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
        CellRecord cell;
        cell.number = std::int64_t(i) + 1;
        cell.area = std::int64_t(part.area);
        cell.centroidX = double(part.sumX) / double(part.area);
        cell.centroidY = double(part.sumY) / double(part.area);
        cell.xMin = part.xMin;
        cell.yMin = part.yMin;
        cell.xMax = part.xMax;
        cell.yMax = part.yMax;
        cell.firstY = part.firstY;
        cell.perimeter = std::int64_t(part.perimeter);
        cell.touchesFrame = boxTouchesFrame(part.xMin, part.yMin, part.xMax, part.yMax, width_, height_);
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

TiledCount countInTiles(const TiledCountRequest& request)
{
    const int threads = request.threads > 0 ? request.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    TiledCount result;
    TileGrid grid;
    {
        const std::unique_ptr<RegionReader> file = request.openPicture();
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
        if (request.threshold && (request.threshold->recipe || request.threshold->stain))
            throw FileError(file->path() + ": the recipe and stains are not counted in tiles");
        if (request.threshold)
            result.level = levelOf(request, grid, *file, threads);
    }
    result.width = grid.width;
    result.height = grid.height;
    CellReading reading{request.threshold, result.level.value_or(0)};
    const Intensity intensity = request.threshold ? request.threshold->intensity : Intensity::Luma;
    const bool measure = request.table || request.filter.active();
    const bool painted = !request.save.empty();

    // Counting: the cells each tile closes alone are done with at once; the
    // parts along the seams wait for the join.
    SeamJoin seams(grid);
    std::vector<CellPart> closed;       // measured
    std::vector<std::uint64_t> firsts;  // unmeasured, for painting
    std::int64_t closedCount = 0;
    bool blackAndWhite = true;
    std::vector<TileCells> band(std::size_t(grid.across()));
    std::vector<std::uint8_t> bandBlackAndWhite(std::size_t(grid.across()));
    std::vector<TileMask> masks(std::size_t(threads), TileMask{});
    std::vector<Picture> works(std::size_t(threads), Picture{});
    walkTiles(
        request, grid, 1, threads, "counting",
        [&](const TileWork& tile) {
            Picture& work = works[std::size_t(tile.thread)];
            bandBlackAndWhite[std::size_t(tile.column)] =
                regionWorkPicture(tile.samples, tile.lines, tile.region, grid.width, grid.height, reading, work);
            TileMask& mask = masks[std::size_t(tile.thread)];
            tileMask(work, tile.region, tile.tile, request.table ? &tile.samples : nullptr, intensity, mask);
            findTileCells(mask, grid.neighbours(tile.column, tile.row), measure, false,
                          band[std::size_t(tile.column)]);
        },
        [&](int row) {
            for (int column = 0; column < grid.across(); ++column) {
                TileCells& cells = band[std::size_t(column)];
                seams.addTile(column, row, cells);
                blackAndWhite = blackAndWhite && bandBlackAndWhite[std::size_t(column)];
                for (std::size_t p = 0; p < cells.parts.size(); ++p) {
                    if (cells.open[p])
                        continue;
                    ++closedCount;
                    if (measure)
                        closed.push_back(cells.parts[p]);
                    else if (painted)
                        firsts.push_back(cells.parts[p].scanKey());
                }
            }
        });
    std::vector<TileCells>().swap(band);
    std::vector<TileMask>().swap(masks);
    std::vector<Picture>().swap(works);
    seams.join();
    const std::int64_t cells = closedCount + std::int64_t(seams.cells().size());

    std::shared_ptr<TiledCells> table;
    if (measure) {
        closed.insert(closed.end(), seams.cells().begin(), seams.cells().end());
        std::sort(closed.begin(), closed.end(), byScan);
        if (painted)
            for (const CellPart& cell : closed)
                firsts.push_back(cell.scanKey());
        table = std::make_shared<TiledCells>(std::move(closed), grid.width, grid.height,
                                             request.table && (request.threshold || !blackAndWhite));
        result.table.emplace(grid.width, grid.height, table);
        result.cells = keptCells(*result.table, request.filter);
        result.leftOut = cells - result.cells;
    } else {
        result.cells = cells;
        if (painted) {
            for (const CellPart& cell : seams.cells())
                firsts.push_back(cell.scanKey());
            std::sort(firsts.begin(), firsts.end());
        }
    }
    if (!painted)
        return result;

    // Painting: each tile found again, each part given its cell's number and
    // so its colour.
    TiledTiffWriter writer(request.save, grid.width, grid.height, grid.tile);
    const FillColorSource colors(request.seed);
    std::mutex writing;
    std::vector<TileMask> paintMasks(std::size_t(threads), TileMask{});
    std::vector<Picture> paintWorks(std::size_t(threads), Picture{});
    std::vector<TileCells> paintCells(std::size_t(threads), TileCells{});
    walkTiles(
        request, grid, 0, threads, "painting",
        [&](const TileWork& tile) {
            Picture& work = paintWorks[std::size_t(tile.thread)];
            regionWorkPicture(tile.samples, tile.lines, tile.region, grid.width, grid.height, reading, work);
            TileMask& mask = paintMasks[std::size_t(tile.thread)];
            tileMask(work, tile.region, tile.tile, nullptr, intensity, mask);
            TileCells& found = paintCells[std::size_t(tile.thread)];
            findTileCells(mask, grid.neighbours(tile.column, tile.row), false, true, found);
            std::vector<Color> colorOf(found.parts.size());
            std::uint64_t open = seams.openBase(tile.column, tile.row);
            for (std::size_t p = 0; p < found.parts.size(); ++p) {
                const std::uint64_t key =
                    found.open[p] ? seams.cells()[seams.cellOf(open++)].scanKey() : found.parts[p].scanKey();
                const std::size_t index = std::size_t(std::lower_bound(firsts.begin(), firsts.end(), key) - firsts.begin());
                const Color drawn = colors.ahead(index);
                colorOf[p] = request.filter.active()
                    ? filteredCellColor(request.filter.keeps(table->record(index)), drawn)
                    : drawn;
            }
            for (std::size_t i = 0; i < found.labels.size(); ++i)
                if (found.labels[i] != 0)
                    work.data()[i] = colorOf[found.labels[i] - 1];
            const std::lock_guard lock(writing);
            writer.writeTile(tile.tile.x, tile.tile.y, work.data(), std::size_t(tile.tile.width));
        },
        [](int) {});
    writer.commit();
    return result;
}

} // namespace isletrix
