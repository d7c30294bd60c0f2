#pragma once

#include "analysis/tiles/tiled_count.h"

#include <chrono>
#include <iosfwd>
#include <string>

namespace isletrix::cli {

// Where a long count says how far it has come: a bar redrawn in place on a
// terminal, a line at every tenth otherwise.
struct ProgressOutput {
    std::ostream* out = nullptr; // none: nothing is said
    bool terminal = false;
};

// Said only once a count has run for a second: a quick one stays quiet.
class TileProgressLine {
public:
    TileProgressLine(const ProgressOutput& output, std::string picture);
    ~TileProgressLine();
    void operator()(const TileProgress& progress);

private:
    ProgressOutput output_;
    std::string picture_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::string stage_;
    int tenthSaid_ = -1;
    bool drawn_ = false;
};

} // namespace isletrix::cli
