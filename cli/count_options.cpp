#include "count_options.h"

#include <charconv>

namespace isletrix::cli {

const char* const UsageText =
    "usage: isletrix-count [--lines LINES.bmp] [--save OUT.bmp] [--seed N] PICTURE.bmp\n"
    "       isletrix-count --csv PICTURE.bmp [PICTURE.bmp ...]\n"
    "       isletrix-count --help | --version\n";

const char* const HelpText =
    "Counts the cells of a BMP picture: the 4-connected regions of pure white\n"
    "(0xFFFFFF) pixels. The picture's outermost pixels are framed in black first,\n"
    "so a white area touching the edge is closed there; every other colour is a\n"
    "border.\n"
    "\n"
    "Options:\n"
    "  --lines LINES.bmp  merge the black pixels of LINES.bmp (same size as the\n"
    "                     picture) in as extra borders before counting\n"
    "  --save OUT.bmp     write the picture with every cell in its own random\n"
    "                     colour, as a 24-bit BMP; an existing OUT.bmp (or the\n"
    "                     file it links to) keeps its permissions and owner\n"
    "  --seed N           seed the colours (0..18446744073709551615) to repeat\n"
    "                     them; without it they differ from run to run\n"
    "  --csv              count every picture given and print 'file,cells' rows\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "The last line printed is 'Quantity of cells is N'. There is no limit on the\n"
    "picture's size beyond memory: unlike the window's Search, the command line\n"
    "counts pictures of any area.\n"
    "\n"
    "Exit status: 0 counted, 1 a file could not be read or written, 2 bad usage;\n"
    "a save stopped by signal N (Ctrl+C: 2) exits with 128+N, its unfinished file\n"
    "removed.\n";

namespace {

bool parseSeed(const std::string& text, std::uint64_t& seed)
{
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, seed);
    return !text.empty() && error == std::errc() && ptr == end;
}

// Splits "--name=value" into name and value.
bool splitInlineValue(std::string& argument, std::optional<std::string>& value)
{
    const auto equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
        return false;
    value = argument.substr(equals + 1);
    argument.resize(equals);
    return true;
}

} // namespace

Command parseArguments(const std::vector<std::string>& arguments)
{
    SingleCount single;
    bool csv = false;
    bool optionsEnded = false;
    std::vector<std::string> pictures;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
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
        const bool takesValue = argument == "--lines" || argument == "--save" || argument == "--seed";
        if (inlineValue && !takesValue)
            return UsageError{argument + " takes no value"};
        if (takesValue && !value) {
            if (i + 1 >= arguments.size())
                return UsageError{argument + " needs a value"};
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
        } else {
            return UsageError{"unknown option " + argument};
        }
        if ((argument == "--lines" || argument == "--save") && value->empty())
            return UsageError{argument + " needs a file name"};
    }

    if (csv) {
        if (!single.lines.empty() || !single.save.empty() || single.seed)
            return UsageError{"--csv takes no --lines, --save or --seed"};
        if (pictures.empty())
            return UsageError{"--csv needs at least one picture"};
        return CsvCount{std::move(pictures)};
    }
    if (pictures.size() != 1)
        return UsageError{pictures.empty() ? "no picture given" : "one picture at a time (use --csv for many)"};
    single.picture = pictures.front();
    return single;
}

} // namespace isletrix::cli
