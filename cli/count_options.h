#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace isletrix::cli {

// One picture counted, its result optionally saved.
struct SingleCount {
    std::string picture;
    std::string lines;                 // empty: no lines
    std::string save;                  // empty: nothing written
    std::optional<std::uint64_t> seed; // none: seeded from the clock
};

// Many pictures, one CSV row each.
struct CsvCount {
    std::vector<std::string> pictures;
};

struct ShowHelp {};
struct ShowVersion {};

// What the command line asks for, or why it cannot be understood.
struct UsageError {
    std::string message;
};

using Command = std::variant<SingleCount, CsvCount, ShowHelp, ShowVersion, UsageError>;

Command parseArguments(const std::vector<std::string>& arguments);

extern const char* const UsageText;
extern const char* const HelpText;

} // namespace isletrix::cli
