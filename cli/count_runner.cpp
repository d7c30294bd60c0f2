/*
 * Turns a parsed request into a count, for one picture or for a list of them written as CSV rows.
 * A single count first checks the names of its table of cells and its lines file against the
 * count's other files, then hands the picture to the count in tiles or reads it whole, prepares
 * it, scans it and writes the files asked for. One picture object goes through all the
 * whole-picture steps, so their order matters. The CSV loop makes a single request for each
 * picture and runs it through countPicture or a counter the caller supplies, so that a picture
 * that fails does not end the run.
 */
#include "count_runner.h"

#include "save_signals.h"
#include "tiled_runner.h"


#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/count_work.h"
#include "analysis/files/bmp.h"
#include "analysis/files/file_save.h"
#include "analysis/files/picture_files.h"
#include "analysis/files/tiled_tiff_write.h"
#include "analysis/measure/cells_csv.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/split/count_split.h"

#include <algorithm>
#include <malloc.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace isletrix::cli {

namespace {

std::string sizeText(const Picture& p)
{
    return std::to_string(p.width()) + " x " + std::to_string(p.height());
}

// The picture as a tiled BigTIFF, as a count in tiles saves it.
void writeTiledTiffFile(const Picture& picture, const std::string& path)
{
    // savedTileSide settles the side, so the loops below ask the writer for it instead of assuming
    // the value passed.
    TiledTiffWriter file(path, picture.width(), picture.height(), savedTileSide(DefaultTileSide / 4));
    // The last tile of a row may reach past the picture: at a width of 1000 and a tile side of 256
    // it starts at x 768 with 232 pixels left. The writer is told the picture's size at the start
    // and gets just the tile's corner and the row stride here.
    for (int y = 0; y < picture.height(); y += file.tile())
        for (int x = 0; x < picture.width(); x += file.tile())
            file.writeTile(x, y, picture.row(y) + x, std::size_t(picture.width()));
    // Reached only when all tiles were written; an exception above leaves the file uncommitted.
    file.commit();
}

// The table of cells is written beside the counted picture's results; it
// must not replace one of the files the count reads or writes.
void refuseToOverwrite(const std::string& table, std::initializer_list<const std::string*> others)
{
    // With an error code, equivalent gives false instead of throwing when a file does not exist,
    // which is usual for an output still to be written.
    std::error_code error;
    for (const std::string* other : others) {
        if (other->empty())
            continue;
        // Comparing the names catches two outputs of one name that do not exist yet; equivalent
        // catches an existing file reached by another path or a link.
        if (*other == table || std::filesystem::equivalent(table, *other, error))
            throw std::runtime_error(table + ": not written: it is also " + *other + " of this count");
    }
}

} // namespace

NotEnoughMemory::NotEnoughMemory(const std::string& file) noexcept
{
    static constexpr char Tail[] = ": not enough memory";
    // Tail's size includes its closing zero, so 4128 - 20 leaves room for 4108 bytes of the name.
    // A longer name is cut there, and the message still ends in the whole tail and a zero.
    const std::size_t n = std::min(file.size(), sizeof message_ - sizeof Tail);
    std::memcpy(message_, file.data(), n);
    std::memcpy(message_ + n, Tail, sizeof Tail);
}

CountResult countPicture(const SingleCount& request, bool withSummary, std::ostream* notes,
                         const ProgressOutput& progress)
{
    // It points into the request, so changing it allocates nothing. Each step that works on
    // another file sets it, and sets it back if the picture is worked on again afterwards.
    const std::string* inHand = &request.picture; // named if memory runs out
    try {
        if (!request.cellsCsv.empty())
            refuseToOverwrite(request.cellsCsv, {&request.picture, &request.lines, &request.save, &request.saveLines});
        // The table of cells is missing from this list because the check above has already
        // compared it with this name.
        if (!request.saveLines.empty())
            refuseToOverwrite(request.saveLines, {&request.picture, &request.lines, &request.save});
        // Measuring is judged here from the request alone, as a recipe's sizes are known only once
        // the picture is read. No choice returned means the picture is counted whole, below.
        if (const std::optional<TileChoice> tiles =
                chooseTiles(request, request.filter.active() || !request.cellsCsv.empty() || withSummary))
            return countPictureInTiles(request, *tiles, withSummary, notes, progress);
        // The recipe's steps each make and drop planes of the picture's size;
        // kept in the heap for reuse, they would all stay held at once. Given
        // back as they go, the count holds what its step at work holds: 18
        // bytes a pixel instead of 44 (34 instead of 76 with the split), no
        // slower.
        if (request.read.threshold && request.read.threshold->recipe)
            mallopt(M_MMAP_THRESHOLD, 4 << 20);
        // Intensities are only ever written to the table of cells.
        CountSource source = readCountSource(request.picture, request.read.plane, request.read.threshold,
                                             !request.cellsCsv.empty(),
                                             splitReadsBrightness(request));
        if (notes && !source.plane.note.empty())
            *notes << "isletrix-count: " << request.picture << ": " << source.plane.note << '\n' << std::flush;
        // A reference, not a copy: what is prepared and scanned below is source's own picture, and
        // that is what gets saved.
        Picture& work = source.picture;
        // Under a recipe, specks and giants are left out as the user's
        // filter leaves cells out.
        const CellFilter filter = countFilter(request.filter, source.sizes);
        // A filter needs the cells' measures even when no table or summary is asked for. With none
        // of the three, the plain scan below is enough.
        const bool measuring = filter.active() || !request.cellsCsv.empty() || withSummary;
        std::optional<Picture> lines;
        if (!request.lines.empty()) {
            inHand = &request.lines;
            // Lines are black on white, in any picture format.
            lines = readCountInput(request.lines, 0, std::nullopt);
            // The sizes must be equal, not merely large enough: a 512 x 512 lines picture is
            // refused for a 512 x 511 picture.
            if (lines->width() != work.width() || lines->height() != work.height())
                throw std::runtime_error(request.lines + ": the lines picture is " + sizeText(*lines) + ", but " +
                                         request.picture + " is " + sizeText(work));
            inHand = &request.picture;
        } else if (!request.saveLines.empty()) {
            // The lines used are to be written though none were given, so a blank picture of the
            // same size goes in; the write below dereferences lines without a check.
            lines = blankLines(work.width(), work.height());
        }
        std::optional<SplitChoice> split;
        if (request.split)
            split = SplitChoice{request.splitSeeds, request.smallestCell};
        // Must come before the lines are written and before the scan, since both take what it
        // leaves in lines and work.
        prepareCountWork(work, lines, split, source.sizes, source.brightness.get());
        if (!request.saveLines.empty()) {
            inHand = &request.saveLines;
            // Lives for the write alone. If the write throws, its destructor puts the old signal
            // handlers back on the way out.
            SaveSignals duringSave;
            writeBmpFile(*lines, request.saveLines);
            // A signal that came too late to stop the write ends the program here, before the scan
            // starts.
            duringSave.finish();
            inHand = &request.picture;
        }
        FillColorSource colors(request.seed.value_or(FillColorSource::clockSeed()));
        CountResult result;
        result.sizes = source.sizes;
        result.plane = source.plane;
        if (measuring) {
            const MeasuredCount counted = scanAndMeasureCells(work, colors, {filter, source.intensity});
            result.cells = counted.kept;
            // The table holds the cells left out as well as those kept: 120 in the table and 113
            // kept make 7 left out.
            result.leftOut = counted.table.size() - counted.kept;
            if (withSummary)
                result.summary = summarize(counted.table, filter);
            if (!request.cellsCsv.empty()) {
                inHand = &request.cellsCsv;
                SaveSignals duringSave;
                writeCellsCsvFile(counted.table, filter, request.cellsCsv);
                duringSave.finish();
                inHand = &request.picture;
            }
        } else {
            // Without measuring, leftOut stays 0 and the summary stays at its defaults.
            result.cells = scanCells(work, colors);
        }
        if (!request.save.empty()) {
            inHand = &request.save;
            SaveSignals duringSave;
            // The name decides the format, and BMP is the fallback for a name that is neither PNG
            // nor TIFF. This comes after the scan, so the file shows the picture as the scan left
            // it.
            if (pictureFormatOfName(request.save) == PictureFormat::Png)
                writePngFile(work, request.save);
            else if (pictureFormatOfName(request.save) == PictureFormat::Tiff)
                writeTiledTiffFile(work, request.save);
            else
                writeBmpFile(work, request.save);
            duringSave.finish();
        }
        return result;
    } catch (const std::bad_alloc&) {
        // A count in tiles that runs out of memory also ends here, named after the picture, as
        // inHand has not moved by then.
        throw NotEnoughMemory(*inHand);
    }
}

std::string diameterText(const CellSizes& sizes)
{
    char text[32];
    // Four significant digits: 12.3456 is printed as 12.35, and 8 as 8.
    std::snprintf(text, sizeof text, "%.4g", sizes.typical());
    return text;
}

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // Quotes inside are doubled and the whole is wrapped in quotes: a"b.png becomes "a""b.png".
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

namespace {

// The plane's columns of a CSV row, as chosen: the channel's number (or the
// colours' name), the z plane's number or "max", the time point's number.
std::string channelField(const ChosenPlane& plane, const PlaneRequest& asked)
{
    // Channels count from 0 inside and from 1 in the row, so 0 is written as 1. A negative channel
    // has no number, and the text asked for is written instead.
    return plane.channel < 0 ? asked.channel : std::to_string(plane.channel + 1);
}

} // namespace

int countAsCsv(const CsvCount& request, std::ostream& out, std::ostream& err, bool showProgress,
               const CsvPictureCount& count)
{
    int status = 0;
    // The extra columns are settled from the request before the first picture, so that the header
    // and the rows agree.
    const bool withDiameter = request.read.threshold && request.read.threshold->recipe;
    const PlaneRequest& asked = request.read.plane;
    const bool withChannel = !asked.channel.empty();
    const bool withZ = asked.z || asked.zMaximum;
    const bool withTime = asked.time.has_value();
    out << "file,cells," << summaryCsvHeader() << (withDiameter ? ",diameter" : "") << (withChannel ? ",channel" : "")
        << (withZ ? ",z" : "") << (withTime ? ",time" : "") << '\n';
    const std::size_t total = request.pictures.size();
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& picture = request.pictures[i];
        // The carriage return redraws the line in place, and the escape clears what a longer name
        // before it left behind.
        if (showProgress)
            err << "\r[" << (i + 1) << "/" << total << "] " << picture << "\x1b[K" << std::flush;
        try {
            SingleCount single;
            single.picture = picture;
            single.read = request.read;
            single.seed = 0; // colours are not kept, so any fixed seed will do
            single.filter = request.filter;
            single.split = request.split;
            single.splitSeeds = request.splitSeeds;
            single.smallestCell = request.smallestCell;
            // Notes are gathered first so that the progress line can be erased before they are
            // shown.
            std::ostringstream notes;
            const CountResult counted = count ? count(single, notes) : countPicture(single, true, &notes);
            if (!notes.str().empty()) {
                if (showProgress)
                    err << "\r\x1b[K";
                err << notes.str();
            }
            // The count has returned by now, so a picture whose count throws leaves no
            // half-written row.
            out << csvField(picture) << ',' << counted.cells << ',' << summaryCsvFields(counted.summary);
            if (withDiameter)
                out << ',' << diameterText(*counted.sizes);
            if (withChannel)
                out << ',' << csvField(channelField(counted.plane, asked));
            // A negative z plane stands for the maximum over the planes; otherwise plane 0 is
            // written as 1.
            if (withZ)
                out << ',' << (counted.plane.z < 0 ? std::string("max") : std::to_string(counted.plane.z + 1));
            if (withTime)
                out << ',' << counted.plane.time + 1;
            // Flushed row by row, so the rows already done are kept if the run is stopped.
            out << '\n' << std::flush;
        } catch (const std::bad_alloc&) {
            // Not a fault of the batch: the next picture may well fit.
            if (showProgress)
                err << "\r\x1b[K";
            err << "isletrix-count: " << picture << ": not enough memory\n";
            status = std::max(status, 1);
        } catch (const PlaneRefused& error) {
            if (showProgress)
                err << "\r\x1b[K";
            err << "isletrix-count: " << error.what() << '\n';
            // Set outright, as 2 is the highest status. The other failures use max, so a later one
            // cannot lower it to 1.
            status = 2;
        } catch (const std::exception& error) {
            if (showProgress)
                err << "\r\x1b[K";
            err << "isletrix-count: " << error.what() << '\n';
            status = std::max(status, 1);
        }
    }
    if (showProgress)
        err << "\r\x1b[K" << std::flush;
    return status;
}

} // namespace isletrix::cli
