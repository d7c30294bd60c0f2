/*
 * Carries out the steps of a count in tiles that run as separate programs: telling how many tile
 * rows a picture has, writing the histogram of a run of rows, writing a run's count as a part, and
 * joining parts into a CSV row. The steps share no memory, just the bytes they write and read, so
 * writer and reader must agree on the layout. The first three open the picture through stepSource
 * and need the same reading settings to get the same grid. The join works from the parts alone and
 * lets countAsCsv write the row.
 */
#include "tile_steps.h"

#include "count_runner.h"
#include "tiled_runner.h"

#include "analysis/files/file_error.h"
#include "analysis/measure/cell_table.h"
#include "analysis/tiles/tile_rows_file.h"
#include "analysis/tiles/tiled_count.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace isletrix::cli {

namespace {

// A part: the plane counted, so that the join can write the row's plane
// columns and note without the file, then the run's count.
constexpr char PartMagic[8] = {'I', 'S', 'L', 'T', 'P', 'A', 'R', 'T'};

// What a step works from: the request for the tile functions, and the plane chosen, which the
// count step stores in its part.
struct StepSource {
    std::string picture;
    TiledCountRequest request;
    ChosenPlane plane;
};

StepSource stepSource(const std::string& picture, const ReadSettings& read, const CellFilter& filter = {})
{
    // Made just to ask chooseTiles, which takes a whole count; fields other than the picture and
    // its reading settings keep their defaults.
    SingleCount single;
    single.picture = picture;
    single.read = read;
    // With --tile given this always chooses tiles, after the memory check.
    const TileChoice choice = *chooseTiles(single, true);
    StepSource source{picture, {}, choice.plane.chosen};
    source.request.openPicture = choice.plane.open;
    source.request.threshold = read.threshold;
    source.request.tile = choice.side;
    source.request.table = true; // the row's summary measures every cell
    source.request.filter = filter;
    // The batch runs a step on each core of its workers.
    source.request.threads = 1;
    return source;
}

TileGrid gridWithRun(const StepSource& source, const TileRun& run)
{
    const TileGrid grid = tileGridOf(source.request);
    // Added in 64 bits, as first + rows could overflow an int. With 10 tile rows, a run of 2 from
    // row 8 ends at 10 and passes; a run of 3 is refused as rows 8 to 10.
    if (std::int64_t(run.first) + run.rows > grid.down())
        throw TileRunRefused(source.picture + ": tile rows " + std::to_string(run.first) + " to "
                             + std::to_string(std::int64_t(run.first) + run.rows - 1) + ": the picture has "
                             + std::to_string(grid.down()) + " tile rows of " + std::to_string(grid.tile)
                             + " pixels");
    return grid;
}

std::vector<std::uint8_t> readBytes(std::istream& in)
{
    // Stream buffer iterators take the bytes as they are, where formatted reading would skip those
    // that look like white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError(path + ": cannot read: " + std::strerror(errno));
    std::vector<std::uint8_t> bytes = readBytes(in);
    if (in.bad())
        throw FileError(path + ": cannot read: " + std::strerror(errno));
    return bytes;
}

void putLittle(std::vector<std::uint8_t>& bytes, std::uint64_t value, int size)
{
    // Lowest byte first on any machine: 0x1234 in 4 bytes is 34 12 00 00.
    for (int b = 0; b < size; ++b)
        bytes.push_back(std::uint8_t(value >> (8 * b)));
}

std::uint64_t getLittle(std::span<const std::uint8_t> bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    // Widened before the shift, since the high bytes of an 8-byte number would not fit an int. The
    // range is not checked here; callers compare sizes first.
    for (int b = 0; b < size; ++b)
        value |= std::uint64_t(bytes[at + std::size_t(b)]) << (8 * b);
    return value;
}

void writeBytes(std::ostream& out, const std::vector<std::uint8_t>& bytes)
{
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushed before the check, because a failed write may show only when the buffer is emptied.
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write to standard output");
}

std::uint32_t levelOfSummedHistogram(const StepSource& source, const TileCountStep& step, std::istream& in)
{
    const std::string name = step.levels == "-" ? "standard input" : step.levels;
    const std::vector<std::uint8_t> bytes = step.levels == "-" ? readBytes(in) : readFileBytes(step.levels);
    // The number of levels depends on the picture's bits, so the picture is opened for them.
    const std::size_t levels = thresholdLevels(source.request, source.request.openPicture()->bits());
    // The histogram has no header, so its size is what tells a wrong one: 256 levels must make
    // exactly 2048 bytes.
    if (bytes.size() != levels * 8)
        throw FileError(name + ": not a histogram of the " + std::to_string(levels) + " levels of "
                        + source.picture);
    std::vector<std::uint64_t> histogram(levels);
    for (std::size_t v = 0; v < levels; ++v)
        histogram[v] = getLittle(bytes, v * 8, 8);
    return levelOfHistogram(source.request, histogram);
}

struct Part {
    ChosenPlane plane;
    TileRowsCount rows;
};

Part readPart(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readFileBytes(path);
    const std::span<const std::uint8_t> all(bytes);
    const auto broken = [&] { return FileError(path + ": not a whole count of tile rows"); };
    // 8 bytes of magic and four 4-byte numbers, 24 in all: channel at 8, z at 12, time at 16 and
    // the note's size at 20. The note follows, then the run's count up to the end.
    constexpr std::size_t Head = sizeof PartMagic + 4 * 4;
    if (bytes.size() < Head || std::memcmp(bytes.data(), PartMagic, sizeof PartMagic) != 0)
        throw broken();
    Part part;
    // The cast through 32 bits brings negative values back: -1 is stored as FFFFFFFF and would
    // otherwise read as 4294967295.
    part.plane.channel = std::int32_t(getLittle(all, 8, 4));
    part.plane.z = std::int32_t(getLittle(all, 12, 4));
    part.plane.time = std::int32_t(getLittle(all, 16, 4));
    const std::uint64_t noteSize = getLittle(all, 20, 4);
    // The file holds at least Head bytes by now, so the subtraction cannot wrap. A note of 10
    // bytes in a file of 30 is refused, as just 6 are left.
    if (noteSize > bytes.size() - Head)
        throw broken();
    part.plane.note.assign(reinterpret_cast<const char*>(bytes.data() + Head), noteSize);
    part.rows = decodeTileRows(all.subspan(Head + noteSize), path);
    return part;
}

bool samePlane(const ChosenPlane& a, const ChosenPlane& b)
{
    return a.channel == b.channel && a.z == b.z && a.time == b.time && a.note == b.note;
}

} // namespace

int printTileRows(const TileRowsQuery& query, std::ostream& out)
{
    const StepSource source = stepSource(query.picture, query.read);
    // Runs count rows from 0, so the last row a run may name is one less than this number.
    out << tileGridOf(source.request).down() << '\n' << std::flush;
    return 0;
}

int writeTileHistogram(const TileHistogramStep& step, std::ostream& out)
{
    const StepSource source = stepSource(step.picture, step.read);
    const TileGrid grid = gridWithRun(source, step.run);
    const std::vector<std::uint64_t> histogram = histogramOfTileRows(source.request, grid, step.run.first, step.run.rows);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(histogram.size() * 8);
    for (std::uint64_t count : histogram)
        putLittle(bytes, count, 8);
    // Raw 8-byte counts in order of level, the layout levelOfSummedHistogram reads back.
    writeBytes(out, bytes);
    return 0;
}

int writeTileCount(const TileCountStep& step, std::ostream& out, std::istream& levels)
{
    const StepSource source = stepSource(step.picture, step.read);
    const TileGrid grid = gridWithRun(source, step.run);
    const std::optional<ThresholdRule>& rule = step.read.threshold;
    // A fixed level is used as it is, and neither the histogram file nor standard input is read.
    // Without a rule the level passed is 0.
    const std::uint32_t level = !rule ? 0 : rule->level ? *rule->level : levelOfSummedHistogram(source, step, levels);
    // The fields must follow in the order and widths readPart expects.
    std::vector<std::uint8_t> bytes(PartMagic, PartMagic + sizeof PartMagic);
    putLittle(bytes, std::uint32_t(source.plane.channel), 4);
    putLittle(bytes, std::uint32_t(source.plane.z), 4);
    putLittle(bytes, std::uint32_t(source.plane.time), 4);
    putLittle(bytes, source.plane.note.size(), 4);
    bytes.insert(bytes.end(), source.plane.note.begin(), source.plane.note.end());
    const std::vector<std::uint8_t> counted =
        encodeTileRows(countTileRows(source.request, grid, level, step.run.first, step.run.rows));
    // The count goes last and carries no length here: readPart hands everything after the note to
    // the decoder.
    bytes.insert(bytes.end(), counted.begin(), counted.end());
    writeBytes(out, bytes);
    return 0;
}

int joinTileCounts(const TileJoinStep& step, std::ostream& out, std::ostream& err)
{
    // Stands in for countPicture in countAsCsv, so the joined row gets the same columns, messages
    // and exit status as a picture counted in one go.
    const auto join = [&](const SingleCount& single, std::ostream& notes) {
        std::vector<TileRowsCount> runs;
        ChosenPlane plane;
        for (const std::string& path : step.parts) {
            Part part = readPart(path);
            // Rows cut at another tile side do not line up. The side asked for is dereferenced
            // unchecked, so the request must carry one.
            if (part.rows.grid.tile != *single.read.tiles.tile)
                throw FileError(path + ": counted in tiles of " + std::to_string(part.rows.grid.tile)
                                + " pixels, not " + std::to_string(*single.read.tiles.tile));
            // The first part sets the plane, and the later ones must match it in channel, z, time
            // and note.
            if (runs.empty())
                plane = part.plane;
            else if (!samePlane(plane, part.plane))
                throw FileError(path + ": counted on another plane than " + step.parts.front());
            runs.push_back(std::move(part.rows));
        }
        TiledCountRequest request;
        request.threshold = single.read.threshold;
        // The table must be asked for, as the summary below is made from it.
        request.table = true;
        request.filter = single.filter;
        std::optional<std::uint32_t> level;
        if (single.read.threshold)
            level = single.read.threshold->level;
        TiledCount joined;
        try {
            joined = joinTileRows(request, level, std::move(runs));
        } catch (const std::invalid_argument& error) {
            // Thrown again with the picture's name, since countAsCsv prints just the error's own
            // text.
            throw FileError(single.picture + ": " + error.what());
        }
        // Said once for the row, though each part carries the same note.
        if (!plane.note.empty())
            notes << "isletrix-count: " << single.picture << ": " << plane.note << '\n';
        CountResult result;
        result.cells = joined.cells;
        result.leftOut = joined.leftOut;
        result.summary = summarize(*joined.table, single.filter);
        result.plane = plane;
        return result;
    };
    // No progress line is drawn, as there is a single picture to join.
    return countAsCsv(step.csv, out, err, false, join);
}

} // namespace isletrix::cli
