#pragma once

#include "count_options.h"
#include "tile_progress.h"

#include "analysis/measure/cell_table.h"
#include "analysis/recipe/cell_rule.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <new>
#include <optional>
#include <string>

namespace isletrix::cli {

// Memory ran out on a file: what() is "FILE: not enough memory". The text is
// kept inline, as memory may be too short for a string.
class NotEnoughMemory : public std::bad_alloc {
public:
    explicit NotEnoughMemory(const std::string& file) noexcept;
    const char* what() const noexcept override { return message_; }

private:
    char message_[4096 + 32];
};

struct CountResult {
    std::int64_t cells = 0;   // kept by the filter
    std::int64_t leftOut = 0; // left out by it
    CellSummary summary;      // when asked for
    std::optional<CellSizes> sizes; // under a micrograph recipe
    ChosenPlane plane;              // the plane of the file counted
};

// A recipe's typical cell diameter in pixels, as printed: D for D/2 to 2D.
std::string diameterText(const CellSizes& sizes);

// Reads, frames, merges lines, counts and optionally saves one picture and
// writes its table of cells.
// Throws an isletrix::FileError (or std::runtime_error) naming the file at
// fault, NotEnoughMemory naming the file in hand when memory runs out. A save
// stopped by SIGINT or SIGTERM throws isletrix::SaveError with the signal;
// outside the save those signals keep their usual effect.
// What is said about the plane counted (a picture of several channels
// counted on its first unasked) goes to `notes` as soon as it is read.
// A count in tiles that runs long says how far it has come on `progress`.
CountResult countPicture(const SingleCount& request, bool withSummary = false, std::ostream* notes = nullptr,
                         const ProgressOutput& progress = {});

// How a --csv run counts one picture, with the summary, saying what it
// says of the plane counted on `notes`. Empty: countPicture.
using CsvPictureCount = std::function<CountResult(const SingleCount&, std::ostream& notes)>;

// Counts each picture and writes a row of its count and summary to out; a
// picture that fails gets its error on err and no row. Returns the exit
// status: 0 all counted, 2 when a picture lacked the plane asked for, else 1
// when any failed.
int countAsCsv(const CsvCount& request, std::ostream& out, std::ostream& err, bool showProgress,
               const CsvPictureCount& count = {});

// A CSV field, quoted when it holds a comma, quote or line break.
std::string csvField(const std::string& text);

} // namespace isletrix::cli
