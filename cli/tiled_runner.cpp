#include "tiled_runner.h"

#include "save_signals.h"

#include "analysis/fill_colors.h"
#include "analysis/files/file_save.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/cells_csv.h"
#include "analysis/tiles/plain_split_tiles.h"
#include "analysis/tiles/recipe_tiles.h"
#include "analysis/tiles/tile_budget.h"
#include "analysis/tiles/tiled_count.h"

#include <malloc.h>
#include <ostream>
#include <thread>

namespace isletrix::cli {

namespace {

int countThreads()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The recipe goes in tiles with its diameter given: an estimate is the
// whole picture's. The lines a split draws are not kept.
bool tileable(const SingleCount& request)
{
    const std::optional<ThresholdRule>& rule = request.read.threshold;
    return !(rule && rule->recipe && !rule->recipe->diameter) && request.saveLines.empty();
}

// What the count does before counting, for its memory.
CountSteps stepsOf(const SingleCount& request)
{
    const std::optional<ThresholdRule>& rule = request.read.threshold;
    if (!(rule && rule->recipe))
        return CountSteps::Plain;
    return request.split ? CountSteps::RecipeAndSplit : CountSteps::Recipe;
}

std::optional<SplitChoice> splitOf(const SingleCount& request)
{
    if (!request.split)
        return std::nullopt;
    return SplitChoice{request.splitSeeds, request.smallestCell};
}

// How far around each tile the recipe reads, 0 without one.
int recipeMarginOf(const SingleCount& request, int bits)
{
    const std::optional<ThresholdRule>& rule = request.read.threshold;
    if (!(rule && rule->recipe && rule->recipe->diameter))
        return request.split ? plainSplitReach() : 0;
    const RecipeTiles recipe(*rule, bits);
    return request.split ? recipe.splitReach(*splitOf(request)) : recipe.cellReach();
}

} // namespace

std::optional<TileChoice> chooseTiles(const SingleCount& request, bool measured)
{
    const TileSettings& tiles = request.read.tiles;
    if (!tiles.tile && !tileable(request))
        return std::nullopt;
    TileChoice choice;
    std::unique_ptr<RegionReader> file;
    if (tiles.tile) {
        choice.plane = tiledPlane(request.picture, request.read.plane);
        file = choice.plane.open();
    } else {
        // Unasked, only the header of the page the plane lies on (every
        // plane of a stack has its size) is read to decide: most pictures
        // are counted whole, and a stack's layout is then read once, there.
        try {
            file = openRegionReader(request.picture, ReadOptions{request.read.plane.page.value_or(0)});
        } catch (const std::exception&) {
            // A file that cannot be read so goes to the whole count, which
            // says what is wrong with it as it always has.
            return std::nullopt;
        }
    }
    const std::uint64_t budget = tiles.memory.value_or(availableMemory());
    const int channels = file->kind() == SampleKind::Rgb ? 3 : 1;
    const bool streamed = !file->randomAccess();
    const int margin = recipeMarginOf(request, file->bits());
    if (tiles.tile) {
        const std::uint64_t need =
            tiledCountBytes(file->width(), file->height(), channels, *tiles.tile, countThreads(), streamed, margin,
                            stepsOf(request));
        if (tiles.memory && need > budget)
            throw FileError(request.picture + ": tiles of " + std::to_string(*tiles.tile) + " pixels need about "
                            + memoryText(need) + ", over the memory budget of " + memoryText(budget));
        choice.side = *tiles.tile;
        return choice;
    }
    const std::uint64_t whole = wholeCountBytes(file->area(), channels, measured, stepsOf(request));
    if (file->area() <= MaxPicturePixels && whole <= budget)
        return std::nullopt;
    const std::optional<int> side = tileSideWithin(budget, file->width(), file->height(), channels, countThreads(),
                                                   streamed, DefaultTileSide, margin, stepsOf(request));
    if (!side)
        throw FileError(request.picture + ": counting it needs about "
                        + memoryText(tiledCountBytes(file->width(), file->height(), channels, 64, countThreads(),
                                                     streamed, margin, stepsOf(request)))
                        + " in tiles (" + memoryText(whole) + " whole), over the memory budget of "
                        + memoryText(budget));
    choice.side = *side;
    choice.plane = tiledPlane(request.picture, request.read.plane);
    return choice;
}

CountResult countPictureInTiles(const SingleCount& request, const TileChoice& choice, bool withSummary,
                                std::ostream* notes, const ProgressOutput& progress)
{
    if (notes && !choice.plane.chosen.note.empty())
        *notes << "isletrix-count: " << request.picture << ": " << choice.plane.chosen.note << '\n' << std::flush;
    if (!request.save.empty() && pictureFormatOfName(request.save) != PictureFormat::Tiff)
        throw FileError(request.picture + ": too large to count whole, it is counted in tiles and saved as a "
                        "tiled BigTIFF: --save needs a .tif or .tiff name");
    TiledCountRequest tiled;
    tiled.openPicture = choice.plane.open;
    if (!request.lines.empty())
        tiled.openLines = [path = request.lines] { return openRegionReader(path); };
    tiled.threshold = request.read.threshold;
    tiled.tile = choice.side;
    tiled.table = !request.cellsCsv.empty() || withSummary;
    // Under a recipe, specks and giants are left out as the user's filter
    // leaves cells out.
    const std::optional<CellSizes> sizes = givenSizes(request.read.threshold);
    tiled.filter = countFilter(request.filter, sizes);
    tiled.split = splitOf(request);
    tiled.save = request.save;
    tiled.seed = request.seed.value_or(FillColorSource::clockSeed());
    TileProgressLine line(progress, request.picture);
    const bool saving = !request.save.empty();
    tiled.progress = [&](const TileProgress& reached) {
        // Stopped while saving: the tiles' save is given up and its
        // temporary file removed.
        if (saving)
            if (const int signal = takeSaveStop())
                throw SaveError(request.save + ": not saved: interrupted", signal);
        line(reached);
    };
    // Tiles come and go far more often than whole pictures, and each holds
    // only a little: their big buffers are mapped and given back, so that the
    // count's memory is what its tiles at work hold.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    std::optional<SaveSignals> duringSave;
    if (saving)
        duringSave.emplace();
    const TiledCount counted = countInTiles(tiled);
    if (duringSave)
        duringSave->finish();
    CountResult result;
    result.cells = counted.cells;
    result.leftOut = counted.leftOut;
    result.plane = choice.plane.chosen;
    result.sizes = sizes;
    if (withSummary)
        result.summary = summarize(*counted.table, tiled.filter);
    if (!request.cellsCsv.empty()) {
        SaveSignals duringTable;
        writeCellsCsvFile(*counted.table, tiled.filter, request.cellsCsv);
        duringTable.finish();
    }
    return result;
}

} // namespace isletrix::cli
