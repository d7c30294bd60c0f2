/*
 * Turns reports of tiles done into a bar or lines of text, remembering what was last shown so as
 * to erase the bar at the end and not repeat a line.
 */
#include "tile_progress.h"

#include <ostream>

namespace isletrix::cli {

TileProgressLine::TileProgressLine(const ProgressOutput& output, std::string picture)
    : output_(output)
    , picture_(std::move(picture))
{
}

TileProgressLine::~TileProgressLine()
{
    if (drawn_)
        *output_.out << "\r\x1b[K" << std::flush;
}

void TileProgressLine::operator()(const TileProgress& progress)
{
    if (!output_.out || progress.total == 0)
        return;
    if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1))
        return;
    // Multiplied before dividing: 7 of 12 gives 58, where dividing first would give 0.
    const int percent = int(progress.done * 100 / progress.total);
    if (output_.terminal) {
        constexpr int Width = 30;
        // 58 percent fills 17 of the 30 places.
        const int filled = percent * Width / 100;
        *output_.out << "\risletrix-count: " << picture_ << ": " << progress.stage << " ["
                     << std::string(std::size_t(filled), '#') << std::string(std::size_t(Width - filled), '.')
                     << "] " << percent << "% (" << progress.done << " of " << progress.total << " tiles)\x1b[K"
                     << std::flush;
        drawn_ = true;
        return;
    }
    if (stage_ != progress.stage) {
        stage_ = progress.stage;
        // No tenth equals -1, so a new stage speaks at once, even at the tenth the last one ended
        // on.
        tenthSaid_ = -1;
    }
    const int tenth = percent / 10;
    if (tenth == tenthSaid_)
        return;
    tenthSaid_ = tenth;
    *output_.out << "isletrix-count: " << picture_ << ": " << progress.stage << ' ' << percent << "% ("
                 << progress.done << " of " << progress.total << " tiles)\n" << std::flush;
}

} // namespace isletrix::cli
