/*
 * Turns the words of a command line into one command value or a usage error, and keeps the usage
 * and help texts. parseArguments walks the words once, putting plain values into a SingleCount and
 * the threshold and recipe options, still as text, into ThresholdOptions. After the last word
 * makeRule turns that text into a ThresholdRule, with makeRecipe filling in the steps the diameter
 * drives, and the checks between options follow. What passes becomes a tile step, a CsvCount or
 * the SingleCount itself. The helpers report a mistake as a filled std::optional<UsageError>; an
 * empty one means success.
 */
#include "count_options.h"

#include "analysis/files/picture_files.h"
#include "analysis/tiles/tile_budget.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <iterator>
#include <utility>

namespace isletrix::cli {

// The short form: the tile steps meant for isletrix-batch appear only in HelpText, so an option
// added for everyday use belongs in both texts.
const char* const UsageText =
    "usage: isletrix-count [THRESHOLD [RECIPE]] [FILTER] [PLANE] [--lines LINES.bmp] [--save OUT.bmp|.png|.tif]\n"
    "                      [--seed N] [--cells CELLS.csv] [SPLIT] [--save-lines OUT.bmp] [TILES] PICTURE\n"
    "       isletrix-count --csv [THRESHOLD [RECIPE]] [FILTER] [SPLIT] [PLANE] [TILES] PICTURE [PICTURE ...]\n"
    "       isletrix-count --help | --version\n"
    "THRESHOLD: --threshold auto|METHOD|LEVEL [--threshold-factor F] [--cells bright|dark]\n"
    "           [--channel luma|red|green|blue | --stain hematoxylin|eosin|dab]\n"
    "RECIPE: --diameter D|MIN-MAX|auto [--background R|off] [--smooth S|off] [--holes fill|keep]\n"
    "FILTER: [--min-area N] [--max-area N] [--exclude-edges]\n"
    "SPLIT: --split [auto|shape|intensity] [--smallest-cell D]\n"
    "PLANE: [--channel N|NAME] [--z N|max] [--time N] | --page N [--channel N]\n"
    "TILES: [--tile N] [--memory SIZE]\n";

// The ranges quoted here are typed by hand, not built from the checks below. The seed's upper end
// is the largest std::uint64_t, which parseSeed enforces through its type, and 65535 is the limit
// makeRule puts on a fixed level; a changed limit has to be changed here too.
const char* const HelpText =
    "Counts the cells of a picture: the 4-connected regions of pure white\n"
    "(0xFFFFFF) pixels. The picture's outermost pixels are framed in black first,\n"
    "so a white area touching the edge is closed there; every other colour is a\n"
    "border. PICTURE is a BMP, PNG, TIFF or JPEG file, read by its name's\n"
    "extension (.bmp, .png, .tif, .tiff, .jpg, .jpeg, any case).\n"
    "\n"
    "Micrographs, whose cells are bright or dark rather than pure white, are\n"
    "turned into white cells and black borders by a threshold first:\n"
    "  --threshold auto   Otsu's level, chosen on the picture's histogram at its\n"
    "                     own depth (one bin per level: 65536 for 16-bit samples);\n"
    "                     under --diameter the recipe's own level (below)\n"
    "  --threshold LEVEL  a whole number in the picture's range (0..255 for 8-bit,\n"
    "                     0..65535 for 16-bit samples)\n"
    "  --cells bright     cells are above the level (the default)\n"
    "  --cells dark       cells are at or below the level\n"
    "  --channel luma     compare 0.299 R + 0.587 G + 0.114 B, rounded (the\n"
    "                     default); red, green or blue compare that channel; a\n"
    "                     picture without colours refuses them (and luma too\n"
    "                     when it has several channels)\n"
    "  --threshold METHOD one of ImageJ's and scikit-image's global methods:\n"
    "                     otsu (as auto), li, triangle, isodata, mean, minimum,\n"
    "                     yen, huang, intermodes, moments, percentile,\n"
    "                     maxentropy, renyientropy, shanbhag, minerror\n"
    "  --threshold-factor F  multiply the automatic level by F (above 0)\n"
    "  --stain hematoxylin|eosin|dab  brightfield: compare the stain's amount,\n"
    "                     separated from the colours by colour deconvolution\n"
    "                     (Ruifrok and Johnston's H&E and DAB vectors, as\n"
    "                     scikit-image's rgb2hed); cells are where it is high\n"
    "\n"
    "Pictures of several channels, z planes or time points (TIFF samples,\n"
    "interleaved or planar; ImageJ hyperstacks; OME-TIFF):\n"
    "  --channel N|NAME   count channel N (from 1), or the channel of that name\n"
    "                     (OME-TIFF, any case); without it channel 1 is counted\n"
    "                     and said so on stderr. Needs no --threshold; on a\n"
    "                     colour picture 1, 2 and 3 are red, green and blue\n"
    "  --z N|max          count z plane N (from 1), or the maximum over z, read a\n"
    "                     plane at a time; without it plane 1, said so\n"
    "  --time N           count time point N (from 1); without it the first\n"
    "  --page N           count page N (from 1) of a TIFF file of several pages,\n"
    "                     as it is stored (its samples are its channels)\n"
    "A channel, plane or time point the picture does not have is refused (exit\n"
    "2), naming what it has.\n"
    "\n"
    "Raw micrographs (uneven light, noise, saturated specks, touching nuclei)\n"
    "are counted by a recipe driven by the typical cell diameter:\n"
    "  --diameter D       cells are about D pixels across (D/2 to 2D); also\n"
    "                     MIN-MAX, or auto to estimate it on each picture (it is\n"
    "                     printed; too few objects to measure: refused). The\n"
    "                     background is removed, the picture smoothed, the level\n"
    "                     chosen on that with the brightest 2 % clipped (auto:\n"
    "                     the triangle method's, under a stain Otsu's) and then\n"
    "                     again for each object in its own surroundings, so\n"
    "                     dim nuclei beside saturated ones are kept and glow is\n"
    "                     trimmed; holes in cells filled, and objects smaller\n"
    "                     than a MIN-wide disc (an eighth of that for slivers\n"
    "                     along the edge) or larger than a MAX-wide one left out\n"
    "                     as specks and giants. With --split, cells under MIN\n"
    "                     are kept whole and cell centres are at least MIN/2\n"
    "                     apart. Under a stain D means 0.7 D to 2D. Needs\n"
    "                     --threshold.\n"
    "  --background R     rolling-ball radius of the background removed\n"
    "                     (default MAX), or off\n"
    "  --smooth S         Gaussian sigma in pixels (default a thirtieth of the\n"
    "                     typical diameter), or off\n"
    "  --holes fill|keep  fill holes in cells up to the largest cell (default\n"
    "                     fill)\n"
    "\n"
    "Options:\n"
    "  --lines LINES.bmp  merge the black pixels of LINES.bmp (same size as the\n"
    "                     picture) in as extra borders before counting\n"
    "  --save OUT.bmp     write the picture with every cell in its own random\n"
    "                     colour, as a 24-bit BMP, as PNG when the name ends in\n"
    "                     .png, as a tiled BigTIFF for .tif or .tiff; an existing file (or the file it links to)\n"
    "                     keeps its permissions and owner\n"
    "  --seed N           seed the colours (0..18446744073709551615) to repeat\n"
    "                     them; without it they differ from run to run\n"
    "  --cells CELLS.csv  write a table of the cells counted, one row each: number\n"
    "                     (in the order the scan meets them, as their colours),\n"
    "                     area, centroid, box, perimeter, whether it touches the\n"
    "                     frame, and the mean, min and max intensity of the\n"
    "                     picture over the cell when it was thresholded or is not\n"
    "                     pure black and white (the name must end in .csv)\n"
    "  --min-area N       leave out cells of fewer than N pixels\n"
    "  --max-area N       leave out cells of more than N pixels\n"
    "  --exclude-edges    leave out cells touching the frame; a cell left out is\n"
    "                     not counted and is saved in grey (0x808080)\n"
    "  --split [auto|shape|intensity]  cut touching round cells apart before\n"
    "                     counting: where a white region is two or more round\n"
    "                     cells, the cuts the window's Suggest lines proposes\n"
    "                     become lines. shape seeds on the distance to the\n"
    "                     border and keeps only cuts across necks; intensity\n"
    "                     (needs --diameter) seeds on the brightness, for smooth\n"
    "                     cells whose light peaks in their middle however much\n"
    "                     they overlap (textured nuclei come apart in pieces);\n"
    "                     auto (the default) chooses for each region: intensity\n"
    "                     where the region is smooth and its peaks part it into\n"
    "                     about as many cells as its area holds, else shape\n"
    "                     (always shape without --diameter)\n"
    "  --smallest-cell D  the diameter in pixels of the smallest cell the split\n"
    "                     keeps whole (default: from the picture); larger splits\n"
    "                     less eagerly\n"
    "  --save-lines OUT.bmp  write the lines used (frame, --lines, the split's\n"
    "                     cuts) as a black-on-white BMP that --lines reads\n"
    "  --tile N           count in square tiles of N pixels a side, a few at a\n"
    "                     time on every core: the count, the table of cells and\n"
    "                     the colours are the whole picture's, in the memory of a\n"
    "                     few tiles. Takes --diameter D (not auto), --stain and\n"
    "                     --split, not --save-lines; --save writes a tiled\n"
    "                     BigTIFF and needs a .tif name. Progress goes to stderr\n"
    "  --memory SIZE      the memory a count may take (e.g. 2G, 512M; default what\n"
    "                     the machine has free): a picture whose whole count would\n"
    "                     take more, or of more than 2^30 pixels, is counted in\n"
    "                     tiles that fit; refused, naming the need, when none fit\n"
    "  --csv              count every picture given and print a row each: file,\n"
    "                     cells (those kept), left_out, total_area, mean_area,\n"
    "                     median_area, area_fraction (of the area inside the\n"
    "                     frame), diameter with --diameter, and channel, z and\n"
    "                     time when they are chosen; the threshold, recipe,\n"
    "                     filter and plane apply to each\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "For isletrix-batch, which counts a picture in tiles on many machines, the\n"
    "steps of --tile apart (FIRST:ROWS a run of tile rows, from 0):\n"
    "  --tile N --tile-rows PICTURE  print the picture's number of tile rows\n"
    "  --tile N --tile-histogram FIRST:ROWS PICTURE  under an automatic\n"
    "                     threshold, write the run's histogram to stdout (raw\n"
    "                     little-endian 64-bit counts, one a level)\n"
    "  --tile N --tile-count FIRST:ROWS [--tile-levels HIST] PICTURE  write the\n"
    "                     run's count to stdout: its cells and seams, no pixels;\n"
    "                     under an automatic threshold HIST is the histograms of\n"
    "                     every run summed ('-': standard input)\n"
    "  --csv --tile N --tile-join PART [PART ...] -- PICTURE  join the runs'\n"
    "                     counts, which make up the picture, into the row\n"
    "                     --csv --tile N gives, reading no picture\n"
    "\n"
    "The last line printed is 'Quantity of cells is N' (N the cells kept). There is no limit on the\n"
    "picture's size beyond memory: unlike the window's Search, the command line\n"
    "counts pictures of any area.\n"
    "\n"
    "Exit status: 0 counted, 1 a file could not be read or written, 2 bad usage\n"
    "(or a plane the picture does not have);\n"
    "a save stopped by signal N (Ctrl+C: 2) exits with 128+N, its unfinished file\n"
    "removed.\n";

namespace {

// Planes and time points are counted in ints.
constexpr std::uint64_t MaxStackIndex = 1 << 24;
// A tile's samples and tables must fit in memory several times over.
constexpr std::uint64_t MaxTileSide = 65536;
// Tile rows are counted in ints.
constexpr std::uint64_t MaxTileRows = 1 << 30;

// Decides which meaning of --cells is wanted, by the last four characters in any case: "T.CSV" and
// even a bare ".csv" are tables, "cells.txt" is not.
bool endsWithCsv(const std::string& name)
{
    // Without this, size() - 4 would wrap round to a huge offset for a short word such as "dark"
    // cut to three letters, and substr would throw std::out_of_range.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // std::tolower is defined only for values an unsigned char can hold (and EOF), so a byte above
    // 127 in a UTF-8 name must be converted before the call where char is signed.
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".csv";
}

// Reads a whole unsigned decimal number for nearly every integer option, not just the seed;
// callers add their own range checks. std::from_chars takes no sign, no leading space and no
// locale, and reports a number too large for 64 bits as an error instead of wrapping. On false,
// seed may still have been written: "12x" leaves 12 there, so callers must look at the result
// first.
bool parseSeed(const std::string& text, std::uint64_t& seed)
{
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, seed);
    // ptr == end demands that the whole word was read; without it "10px" would pass as 10.
    return !text.empty() && error == std::errc() && ptr == end;
}

// FIRST:ROWS, a run of tile rows.
std::optional<TileRun> parseTileRun(const std::string& text)
{
    // The word is cut at the first colon, so "0:4" gives 0 and 4, while "0:4:2" fails because
    // "4:2" is not a number. An empty side, as in ":4", fails in parseSeed as well.
    const auto colon = text.find(':');
    std::uint64_t first = 0, rows = 0;
    if (colon == std::string::npos || !parseSeed(text.substr(0, colon), first)
        || !parseSeed(text.substr(colon + 1), rows) || rows < 1 || first > MaxTileRows || rows > MaxTileRows)
        return std::nullopt;
    // Both numbers were held to MaxTileRows, 2^30, just above, so neither conversion to int can
    // change its value.
    return TileRun{int(first), int(rows)};
}

// The threshold and recipe options, gathered as they come and checked at
// the end.
struct ThresholdOptions {
    // Either "auto", a method's name or a level in digits; makeRule finds out which. Left empty,
    // no rule is made and the options that depend on one are refused.
    std::optional<std::string> threshold;
    // Only the tone word ends up here. A value ending in .csv goes to SingleCount::cellsCsv
    // instead, so both uses of --cells can stand in one command.
    std::optional<std::string> cells;
    // Holds whatever --channel was given, which may be a plane's number or name as well as luma,
    // red, green or blue. The same word is also stored in the plane choice.
    std::optional<std::string> channel;
    std::optional<std::string> factor;
    std::optional<std::string> diameter;
    std::optional<std::string> background;
    std::optional<std::string> smooth;
    std::optional<std::string> holes;
    // Besides naming the stain, its mere presence changes how parseDiameter widens a single
    // diameter into a range.
    std::optional<std::string> stain;
};

// A number of pixels above 0 (or at least `least`), written in full.
bool parsePixels(const std::string& text, double& value, double least = 0)
{
    // std::from_chars reads "inf" and "nan" as valid doubles, so std::isfinite has to turn them
    // away. Exponents are accepted: "1e3" is 1000. The lower bound `least` is inclusive, while 0
    // itself fails even when `least` is 0, and nothing above a million passes. The
    // --threshold-factor check borrows this function, so the same limits hold for the factor.
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && ptr == end && std::isfinite(value) && value > 0 && value >= least
        && value <= 1e6;
}

// Fills diameter from D or MIN-MAX, or empties it for "auto". An empty diameter inside a recipe is
// therefore a meaningful state, an estimate still to be made, and parseArguments looks for it when
// --tile is given. On an error diameter keeps what it had.
std::optional<UsageError> parseDiameter(const std::string& text, std::optional<DiameterRange>& diameter,
                                        bool brightfield)
{
    const std::string wanted = "--diameter needs D, MIN-MAX (pixels, at least 1) or 'auto', not '" + text + "'";
    if (text == "auto") {
        diameter.reset();
        return std::nullopt;
    }
    // The search starts at the second character so that a leading minus is not taken for the dash
    // of a range: "-5" has no dash by this rule, is read as one number and refused for being below
    // 1. For "8-20" the dash is at 1 and the parts are "8" and "20".
    const auto dash = text.find('-', 1);
    if (dash == std::string::npos) {
        double d = 0;
        if (!parsePixels(text, d, 1))
            return UsageError{wanted};
        // A single diameter stands for a range around it, and brightfield, true when --stain was
        // given, selects the narrower lower end the help describes: 20 means 10 to 40 without a
        // stain and 14 to 40 with one.
        diameter = diameterAround(d, brightfield);
        return std::nullopt;
    }
    double smallest = 0, largest = 0;
    if (!parsePixels(text.substr(0, dash), smallest, 1) || !parsePixels(text.substr(dash + 1), largest, 1))
        return UsageError{wanted};
    // Equal ends are allowed, so "12-12" asks for cells of exactly one width; "20-8" is refused
    // rather than swapped.
    if (smallest > largest)
        return UsageError{"--diameter " + text + ": MIN is above MAX"};
    diameter = DiameterRange{smallest, largest};
    return std::nullopt;
}

// Shared by --background and --smooth; option is only used to name the culprit in the message. A
// size of 0 is refused, so the word "off" is the one way to switch a step off. When an option is
// absent this is not called, and the step keeps the default MicrographRecipe gives it.
std::optional<UsageError> parseStep(const char* option, const std::string& text, StepSize& step)
{
    if (text == "off") {
        step = StepSize::off();
        return std::nullopt;
    }
    double value = 0;
    if (!parsePixels(text, value))
        return UsageError{std::string(option) + " needs a size in pixels above 0 or 'off', not '" + text + "'"};
    step = StepSize::given(value);
    return std::nullopt;
}

// A recipe step's option given without the diameter that drives it.
std::optional<UsageError> stepWithoutDiameter(const ThresholdOptions& options)
{
    // The pairs hold pointers so that the optional strings are not copied into the list.
    // std::pair's deduction turns the literals, whose lengths differ, into const char*, which
    // gives the three pairs the one type a braced list needs. The order of the list decides which
    // option is named when several are given.
    for (const auto& [given, name] : {std::pair{&options.background, "--background"},
                                      std::pair{&options.smooth, "--smooth"}, std::pair{&options.holes, "--holes"}})
        if (*given)
            return UsageError{std::string(name) + " needs --diameter"};
    return std::nullopt;
}

// Sets rule.recipe only when --diameter was given and every step parsed. Later checks use the
// presence of the recipe as the sign that --diameter was used, so a recipe must not be attached in
// any other case.
std::optional<UsageError> makeRecipe(const ThresholdOptions& options, ThresholdRule& rule)
{
    if (!options.diameter)
        return stepWithoutDiameter(options);
    MicrographRecipe recipe;
    // The stain is passed on as a yes or no before its name has been checked. A misspelt stain
    // still selects the brightfield range here, but makeRule refuses the name afterwards, so that
    // recipe never leaves it.
    if (auto error = parseDiameter(*options.diameter, recipe.diameter, options.stain.has_value()))
        return error;
    if (options.background)
        if (auto error = parseStep("--background", *options.background, recipe.background))
            return error;
    if (options.smooth)
        if (auto error = parseStep("--smooth", *options.smooth, recipe.smoothing))
            return error;
    if (options.holes) {
        if (*options.holes != "fill" && *options.holes != "keep")
            return UsageError{"--holes needs 'fill' or 'keep', not '" + *options.holes + "'"};
        recipe.fillHoles = *options.holes == "fill";
    }
    rule.recipe = recipe;
    return std::nullopt;
}

// Builds the rule in a local variable and assigns it to the caller's at the very end, so an error
// leaves rule empty. Success with an empty rule is normal too: without --threshold the picture is
// counted by its pure white pixels.
std::optional<UsageError> makeRule(const ThresholdOptions& options, std::optional<ThresholdRule>& rule)
{
    // Checked before the question of a threshold, so that a table with the wrong ending, such as
    // "--cells out.txt", gets the message that explains both uses of --cells, not a request for
    // --threshold.
    if (options.cells && *options.cells != "bright" && *options.cells != "dark")
        return UsageError{"--cells needs 'bright' or 'dark', or a table's name ending in .csv, not '" + *options.cells
                          + "'"};
    if (!options.threshold) {
        if (options.cells)
            return UsageError{"--cells " + *options.cells + " needs --threshold"};
        // Only the colour words depend on a threshold. A channel's number or name picks a plane of
        // the file and goes through here without one.
        if (options.channel && isColourWord(*options.channel))
            return UsageError{"--channel " + *options.channel + " needs --threshold"};
        if (options.factor)
            return UsageError{"--threshold-factor needs --threshold"};
        if (options.diameter)
            return UsageError{"--diameter needs --threshold"};
        if (options.stain)
            return UsageError{"--stain needs --threshold"};
        // With no threshold, --diameter has been refused by now, so a recipe step given alone is
        // the last thing to catch; its message asks for --diameter.
        return stepWithoutDiameter(options);
    }
    ThresholdRule made;
    const std::string& level = *options.threshold;
    // Method names are tried first, then "auto", then digits. For "auto" that is not itself a
    // method name nothing is set: the rule keeps its default method and its level stays empty. An
    // empty level is what marks the rule as automatic for the factor check below and for the tile
    // steps.
    if (const auto method = thresholdMethodNamed(level)) {
        made.method = *method;
    } else if (level != "auto") {
        std::uint64_t value = 0;
        // The picture's depth is not known while arguments are parsed, so the limit is that of
        // 16-bit samples: 300 passes here even if the picture turns out to have 8 bits.
        if (!parseSeed(level, value) || value > 65535)
            return UsageError{"--threshold needs 'auto', a method (otsu, li, triangle, ...; see --help) or a whole "
                              "number from 0 to 65535, not '" + level + "'"};
        made.level = std::uint32_t(value);
    }
    if (options.factor) {
        if (!parsePixels(*options.factor, made.factor))
            return UsageError{"--threshold-factor needs a number above 0, not '" + *options.factor + "'"};
        // A factor scales a level that is still to be computed. With a fixed level the user can
        // write the product directly, so "--threshold 100 --threshold-factor 1.5" is refused
        // instead of being read as 150.
        if (made.level)
            return UsageError{"--threshold-factor needs an automatic level, not --threshold " + level};
    }
    if (auto error = makeRecipe(options, made))
        return error;
    if (options.cells) {
        if (*options.cells == "bright")
            made.cells = CellTone::Bright;
        else
            made.cells = CellTone::Dark;
    }
    if (options.channel) {
        // Other channels are planes of the file, chosen as it is read.
        static const std::pair<const char*, Intensity> names[] = {
            {"luma", Intensity::Luma}, {"red", Intensity::Red}, {"green", Intensity::Green}, {"blue", Intensity::Blue}};
        // A word that is not one of the four, such as "2" or "DAPI", is no mistake: the rule keeps
        // its default intensity, and the plane choice in SingleCount carries the word on.
        const auto* found = std::find_if(std::begin(names), std::end(names),
                                         [&](const auto& n) { return *options.channel == n.first; });
        if (found != std::end(names))
            made.intensity = found->second;
    }
    if (options.stain) {
        const std::optional<Stain> stain = stainNamed(*options.stain);
        if (!stain)
            return UsageError{"--stain needs 'hematoxylin', 'eosin' or 'dab', not '" + *options.stain + "'"};
        // Any --channel is refused beside a stain, a plane's number as well as a colour word,
        // because the stain is separated from the three colours together.
        if (options.channel)
            return UsageError{"--stain reads all three colours: it takes no --channel"};
        made.stain = *stain;
    }
    rule = made;
    return std::nullopt;
}

// Splits "--name=value" into name and value.
bool splitInlineValue(std::string& argument, std::optional<std::string>& value)
{
    // Cuts at the first equals sign, so "--save=a=b.tif" gives the name "--save" and the value
    // "a=b.tif". An empty value, as in "--save=", is still a value and is left for the option's
    // own check. Words with a single dash are not split.
    const auto equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
        return false;
    // The value has to be copied out before resize cuts it off the argument.
    value = argument.substr(equals + 1);
    argument.resize(equals);
    return true;
}

} // namespace

// Tells whether the split chosen will need the picture's brightness. It hands splitNeedsBrightness
// the seeds and whether a recipe exists; the threshold is tested first because it may be empty,
// and without --split the answer is false at once.
bool splitReadsBrightness(const SingleCount& count)
{
    return count.split && splitNeedsBrightness(count.splitSeeds, count.read.threshold && count.read.threshold->recipe);
}

// Reads the words from left to right, then checks how the options fit together. The first mistake
// ends the parse, and --help or --version ends it too, hiding whatever is wrong further right. An
// option that stores a single value may be repeated, and the later value replaces the earlier one.
Command parseArguments(const std::vector<std::string>& arguments)
{
    // Collects the plain settings for every kind of command, not just a single count: the CSV
    // count and the tile steps copy the parts they need from it at the end.
    SingleCount single;
    ThresholdOptions threshold;
    bool csv = false;
    bool optionsEnded = false;
    std::vector<std::string> pictures;
    // The steps apart isletrix-batch runs.
    std::optional<std::string> histogramRun, countRun, levels;
    std::optional<std::vector<std::string>> joinParts;
    bool tileRows = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // A lone "-" counts as a picture's name, not an option, and so does an empty word. After
        // "--" every word is a picture, which is how a file whose name starts with a dash can be
        // given.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            pictures.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> value;
        const bool inlineValue = splitInlineValue(argument, value);
        // --split may name its seeds, inline or as the next word.
        if (argument == "--split" && !inlineValue && i + 1 < arguments.size() && splitSeedsNamed(arguments[i + 1]))
            value = arguments[++i];
        // An option whose branch below reads *value without testing it must be in this list, since
        // the list is what guarantees that a value is there. --split is left out because its value
        // is optional, and --tile-join because it takes several words and gathers them itself.
        const bool takesValue = argument == "--lines" || argument == "--save" || argument == "--seed"
            || argument == "--threshold" || argument == "--cells" || argument == "--channel" || argument == "--page"
            || argument == "--min-area" || argument == "--max-area" || argument == "--smallest-cell"
            || argument == "--save-lines" || argument == "--threshold-factor" || argument == "--diameter"
            || argument == "--background" || argument == "--smooth" || argument == "--holes" || argument == "--stain"
            || argument == "--z" || argument == "--time" || argument == "--tile" || argument == "--memory"
            || argument == "--tile-histogram" || argument == "--tile-count" || argument == "--tile-levels";
        if (inlineValue && !takesValue && argument != "--split")
            return UsageError{argument + " takes no value"};
        if (takesValue && !value) {
            if (i + 1 >= arguments.size())
                return UsageError{argument + " needs a value"};
            // The next word is taken whatever it looks like: "--save --csv" saves to a file called
            // "--csv" and does not turn on the CSV count.
            value = arguments[++i];
        }
        if (argument == "--help" || argument == "-h")
            return ShowHelp{};
        if (argument == "--version")
            return ShowVersion{};
        if (argument == "--csv") {
            csv = true;
        } else if (argument == "--lines") {
            single.lines = *value;
        } else if (argument == "--save") {
            single.save = *value;
        } else if (argument == "--seed") {
            std::uint64_t seed = 0;
            if (!parseSeed(*value, seed))
                return UsageError{"--seed needs a whole number from 0 to 18446744073709551615, not '" + *value + "'"};
            single.seed = seed;
        } else if (argument == "--threshold") {
            threshold.threshold = *value;
        } else if (argument == "--cells") {
            // Two options share the name: the cells' tone, or the table.
            if (endsWithCsv(*value))
                single.cellsCsv = *value;
            else
                threshold.cells = *value;
        } else if (argument == "--min-area" || argument == "--max-area") {
            std::uint64_t area = 0;
            // The limit comes from the signed 64-bit type the filter stores: a larger number would
            // change its value in the conversion below. Zero is accepted.
            if (!parseSeed(*value, area) || area > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return UsageError{argument + " needs a whole number of pixels, not '" + *value + "'"};
            (argument == "--min-area" ? single.filter.minArea : single.filter.maxArea) = std::int64_t(area);
        } else if (argument == "--exclude-edges") {
            single.filter.excludeEdges = true;
        } else if (argument == "--split") {
            single.split = true;
            if (value) {
                const std::optional<SplitSeeds> seeds = splitSeedsNamed(*value);
                if (!seeds)
                    return UsageError{"--split seeds on auto, shape or intensity, not '" + *value + "'"};
                single.splitSeeds = *seeds;
            }
        } else if (argument == "--smallest-cell") {
            double diameter = 0;
            const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), diameter);
            // Written as !(diameter >= 1) so that "nan" is refused too, since each comparison with
            // NaN is false; diameter < 1 would let it through. The upper limit also stops "inf".
            if (value->empty() || error != std::errc() || end != value->data() + value->size() || !(diameter >= 1)
                || diameter > 1e6)
                return UsageError{"--smallest-cell needs a diameter in pixels from 1, not '" + *value + "'"};
            single.smallestCell = diameter;
        } else if (argument == "--save-lines") {
            single.saveLines = *value;
        } else if (argument == "--channel") {
            // Channels count from 1, so "0" and "000" are refused, and an empty word with them. A
            // name that merely contains zeros, such as "C00", passes.
            if (value->empty() || *value == "0" || value->find_first_not_of('0') == std::string::npos)
                return UsageError{"--channel needs a channel's number from 1 or its name, or luma, red, green or "
                                  "blue, not '" + *value + "'"};
            // The word is kept in two places because its meaning depends on the rest: makeRule
            // looks for a colour word in this one, while the copy in the plane choice is there for
            // reading the file.
            threshold.channel = *value;
            single.read.plane.channel = *value;
        } else if (argument == "--threshold-factor") {
            threshold.factor = *value;
        } else if (argument == "--diameter") {
            threshold.diameter = *value;
        } else if (argument == "--background") {
            threshold.background = *value;
        } else if (argument == "--smooth") {
            threshold.smooth = *value;
        } else if (argument == "--holes") {
            threshold.holes = *value;
        } else if (argument == "--stain") {
            threshold.stain = *value;
        } else if (argument == "--page") {
            std::uint64_t page = 0;
            if (!parseSeed(*value, page) || page < 1 || page > 65536)
                return UsageError{"--page needs a page number from 1, not '" + *value + "'"};
            // Pages, z planes and time points are counted from 1 on the command line and from 0
            // inside, so "--page 1" is stored as 0. The checks for at least 1 keep the unsigned
            // subtraction from wrapping.
            single.read.plane.page = int(page - 1);
        } else if (argument == "--z") {
            std::uint64_t z = 0;
            if (*value == "max")
                single.read.plane.zMaximum = true;
            else if (parseSeed(*value, z) && z >= 1 && z <= MaxStackIndex)
                single.read.plane.z = int(z - 1);
            else
                return UsageError{"--z needs a z plane from 1 or 'max', not '" + *value + "'"};
        } else if (argument == "--time") {
            std::uint64_t time = 0;
            if (!parseSeed(*value, time) || time < 1 || time > MaxStackIndex)
                return UsageError{"--time needs a time point from 1, not '" + *value + "'"};
            single.read.plane.time = int(time - 1);
        } else if (argument == "--tile") {
            std::uint64_t side = 0;
            if (!parseSeed(*value, side) || side < 1 || side > MaxTileSide)
                return UsageError{"--tile needs a side in pixels from 1 to " + std::to_string(MaxTileSide) + ", not '"
                                  + *value + "'"};
            single.read.tiles.tile = int(side);
        } else if (argument == "--memory") {
            const std::optional<std::uint64_t> bytes = parseMemorySize(*value);
            if (!bytes)
                return UsageError{"--memory needs a size such as 2G, 512M or 300000000, not '" + *value + "'"};
            single.read.tiles.memory = *bytes;
        } else if (argument == "--tile-histogram" || argument == "--tile-count") {
            // The run is parsed here only to refuse a bad one on the spot, and is kept as text.
            // The final steps parse it a second time and use the result without a test, which
            // relies on this check.
            if (!parseTileRun(*value))
                return UsageError{argument + " needs FIRST:ROWS (tile rows, FIRST from 0, ROWS from 1), not '"
                                  + *value + "'"};
            (argument == "--tile-histogram" ? histogramRun : countRun) = *value;
        } else if (argument == "--tile-rows") {
            tileRows = true;
        } else if (argument == "--tile-levels") {
            if (value->empty())
                return UsageError{"--tile-levels needs a file name"};
            levels = *value;
        } else if (argument == "--tile-join") {
            // Every word up to the next option is a part; the picture comes
            // before them or after "--".
            joinParts.emplace();
            // The gathering stops at the first word that starts with a dash, "--" included. In
            // "--tile-join a b -- p.tif" the parts are a and b; without the "--", p.tif would
            // become a third part and no picture would be left.
            while (i + 1 < arguments.size() && !arguments[i + 1].empty() && arguments[i + 1][0] != '-')
                joinParts->push_back(arguments[++i]);
            if (joinParts->empty())
                return UsageError{"--tile-join needs the runs' counts"};
        } else {
            return UsageError{"unknown option " + argument};
        }
        // Sits after the chain because the three options share the check. An empty name has to be
        // refused: the tests further down take an empty string to mean that the option was not
        // given, so "--save=" would otherwise be dropped without a word.
        if ((argument == "--lines" || argument == "--save" || argument == "--save-lines") && value->empty())
            return UsageError{argument + " needs a file name"};
    }

    // Waits until all words are read, so the order of options does not matter: "--diameter 20
    // --threshold auto" is as good as the reverse.
    if (auto error = makeRule(threshold, single.read.threshold))
        return *error;
    if (single.read.plane.page && (single.read.plane.z || single.read.plane.zMaximum || single.read.plane.time))
        return UsageError{"--page reads a raw page of the file: it takes no --z or --time"};
    // Equal limits pass, leaving room for cells of exactly that area; 50 with 20 is refused
    // because no area satisfies both.
    if (single.filter.minArea && single.filter.maxArea && *single.filter.minArea > *single.filter.maxArea)
        return UsageError{"--min-area is above --max-area: no cell could be kept"};
    if (single.smallestCell && !single.split)
        return UsageError{"--smallest-cell needs --split"};
    // The seeds are still at their default unless --split named some, so this fires only for an
    // explicit choice of intensity. The recipe's presence stands for --diameter.
    if (single.splitSeeds == SplitSeeds::Intensity && !(single.read.threshold && single.read.threshold->recipe))
        return UsageError{"--split intensity needs --diameter: it seeds on the brightness the recipe makes ready"};
    // These limits concern a tile side given by hand. --memory alone goes past them, as whether
    // tiles are needed cannot be told before the picture's size is known.
    if (single.read.tiles.tile) {
        const std::optional<ThresholdRule>& rule = single.read.threshold;
        if (!single.saveLines.empty())
            return UsageError{"--tile takes no --save-lines"};
        if (rule && rule->recipe && !rule->recipe->diameter)
            return UsageError{"--tile needs the cell diameter given: --diameter auto estimates it on the whole "
                              "picture"};
        if (!single.save.empty() && pictureFormatOfName(single.save) != PictureFormat::Tiff)
            return UsageError{"--tile saves a tiled BigTIFF: --save needs a .tif or .tiff name"};
    }
    // Each step runs as a command of its own, so their number is what matters. --tile-levels is
    // not counted, as it only accompanies --tile-count, but the condition below lets it in so that
    // it can be refused when it stands alone.
    const int steps =
        int(tileRows) + int(histogramRun.has_value()) + int(countRun.has_value()) + int(joinParts.has_value());
    if (steps > 0 || levels) {
        // The last name is also what a lone --tile-levels ends up with, but that case returns with
        // its own message before step is used. With more than one step the message names all four,
        // so from there on step is the one given.
        const char* step = tileRows       ? "--tile-rows"
            : histogramRun               ? "--tile-histogram"
            : countRun                   ? "--tile-count"
                                         : "--tile-join";
        // True for "auto" and for a named method alike: a threshold is wanted, but its level must
        // first be computed from the histograms of all runs.
        const bool automatic = single.read.threshold && !single.read.threshold->level;
        if (steps > 1)
            return UsageError{"--tile-rows, --tile-histogram, --tile-count and --tile-join are steps apart: one at "
                              "a time"};
        if (levels && !countRun)
            return UsageError{"--tile-levels needs --tile-count"};
        if (!single.read.tiles.tile)
            return UsageError{std::string(step) + " needs --tile"};
        if (!single.lines.empty() || !single.save.empty() || single.seed || !single.cellsCsv.empty())
            return UsageError{std::string(step) + " takes no --lines, --save, --seed or --cells CELLS.csv"};
        if (single.read.threshold && single.read.threshold->recipe)
            return UsageError{std::string(step) + " takes no --diameter: the recipe is counted in tiles on one "
                              "machine"};
        // One comparison covers two rules: the join prints a CSV row and must have --csv, while
        // the other three steps must not. It fails when exactly one of the two is present, and the
        // message depends on which.
        if (csv != joinParts.has_value())
            return UsageError{joinParts ? "--tile-join needs --csv" : std::string(step) + " takes no --csv"};
        if (histogramRun && !automatic)
            return UsageError{"--tile-histogram needs an automatic --threshold"};
        // A run sees only its own rows, so an automatic level has to come from the summed
        // histograms. "--threshold auto --tile-count 0:4" therefore needs --tile-levels, whereas
        // with "--threshold 120" the level is known and the next check refuses the file.
        if (countRun && automatic && !levels)
            return UsageError{"--tile-count under an automatic --threshold needs --tile-levels"};
        if (levels && !automatic)
            return UsageError{"--tile-levels needs an automatic --threshold"};
        if (pictures.size() != 1)
            return UsageError{std::string(step) + " needs one picture"};
        if (tileRows)
            return TileRowsQuery{pictures.front(), single.read};
        if (histogramRun)
            return TileHistogramStep{pictures.front(), single.read, *parseTileRun(*histogramRun)};
        if (countRun)
            return TileCountStep{pictures.front(), single.read, *parseTileRun(*countRun), levels.value_or("")};
        // The join carries a whole CsvCount, with filter and split settings, because its row is
        // meant to match that of --csv with --tile. Of the four steps it is the only one handed
        // those settings.
        return TileJoinStep{CsvCount{std::move(pictures), single.read, single.filter, single.split,
                                     single.splitSeeds, single.smallestCell},
                            std::move(*joinParts)};
    }
    // Reached only when no tile step was asked for. The refused options each name one output or
    // seed for one picture, which has no clear meaning over a list; filter, split, plane and
    // threshold are passed on and hold for each picture.
    if (csv) {
        if (!single.lines.empty() || !single.save.empty() || single.seed || !single.cellsCsv.empty()
            || !single.saveLines.empty())
            return UsageError{"--csv takes no --lines, --save, --seed, --save-lines or --cells CELLS.csv"};
        if (pictures.empty())
            return UsageError{"--csv needs at least one picture"};
        return CsvCount{std::move(pictures), single.read, single.filter, single.split, single.splitSeeds,
                        single.smallestCell};
    }
    // Zero pictures and several share the test but not the message, and the second points to
    // --csv. Past this line pictures.front() exists.
    if (pictures.size() != 1)
        return UsageError{pictures.empty() ? "no picture given" : "one picture at a time (use --csv for many)"};
    single.picture = pictures.front();
    return single;
}

} // namespace isletrix::cli
