#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/count_split.h"
#include "analysis/stack/plane_choice.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace isletrix::cli {

// Whether a picture is counted whole or tile by tile.
struct TileSettings {
    std::optional<int> tile;             // --tile N: in tiles of N pixels a side
    std::optional<std::uint64_t> memory; // --memory SIZE in bytes; none: what the machine has free
};

// How each picture is read before it is counted.
struct ReadSettings {
    PlaneRequest plane; // the page, or channel, z plane and time point
    // none: pure white is a cell, as the file stands
    std::optional<ThresholdRule> threshold;
    TileSettings tiles;
};

// One picture counted, its result optionally saved.
struct SingleCount {
    std::string picture;
    ReadSettings read;
    std::string lines;                 // empty: no lines
    std::string save;                  // empty: nothing written
    std::optional<std::uint64_t> seed; // none: seeded from the clock
    CellFilter filter;                 // which cells count
    std::string cellsCsv;              // empty: no table of cells written
    bool split = false;                // cut touching round cells apart first
    SplitSeeds splitSeeds = SplitSeeds::Auto;
    std::optional<double> smallestCell; // for the split; none: from the picture
    std::string saveLines;             // empty: the lines used are not written
};

// Whether the count's split reads the brightness its recipe makes ready
// (which is then to be made beside the recipe's picture).
bool splitReadsBrightness(const SingleCount& count);

// Many pictures, one CSV row each.
struct CsvCount {
    std::vector<std::string> pictures;
    ReadSettings read;
    CellFilter filter;
    bool split = false;
    SplitSeeds splitSeeds = SplitSeeds::Auto;
    std::optional<double> smallestCell;
};

// The steps of a count in tiles that isletrix-batch runs apart: a run of
// tile rows' histogram or count on a worker, the runs' join on the client.
struct TileRun {
    int first = 0; // the first tile row, from 0
    int rows = 1;
};

struct TileRowsQuery {
    std::string picture;
    ReadSettings read;
};

struct TileHistogramStep {
    std::string picture;
    ReadSettings read;
    TileRun run;
};

struct TileCountStep {
    std::string picture;
    ReadSettings read;
    TileRun run;
    std::string levels; // the summed histogram under an automatic threshold; "-": standard input
};

// The CSV row of one picture of the runs' counts.
struct TileJoinStep {
    CsvCount csv; // of one picture
    std::vector<std::string> parts;
};

struct ShowHelp {};
struct ShowVersion {};

// What the command line asks for, or why it cannot be understood.
struct UsageError {
    std::string message;
};

using Command = std::variant<SingleCount, CsvCount, TileRowsQuery, TileHistogramStep, TileCountStep, TileJoinStep, ShowHelp,
                             ShowVersion, UsageError>;

Command parseArguments(const std::vector<std::string>& arguments);

extern const char* const UsageText;
extern const char* const HelpText;

} // namespace isletrix::cli
