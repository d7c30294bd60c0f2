#pragma once

// The steps of a count in tiles that isletrix-batch runs apart: the
// picture's tile rows, a run of tile rows' histogram and count on the
// workers, and the runs' join into the --csv row on the client. Only the
// histogram and count read pixels; what they write are summaries.

#include "count_options.h"

#include <iosfwd>
#include <stdexcept>

namespace isletrix::cli {

// A run of tile rows past the picture's last: bad usage, as a plane the
// picture does not have.
class TileRunRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each writes its answer to out and returns the exit status; a picture or
// part that cannot be read throws FileError, a run outside the picture
// TileRunRefused. `levels` is read when the summed histogram is "-".
int printTileRows(const TileRowsQuery& query, std::ostream& out);
int writeTileHistogram(const TileHistogramStep& step, std::ostream& out);
int writeTileCount(const TileCountStep& step, std::ostream& out, std::istream& levels);
// Prints exactly the header and row `--csv --tile N PICTURE` prints; errors
// go to err as that gives them.
int joinTileCounts(const TileJoinStep& step, std::ostream& out, std::ostream& err);

} // namespace isletrix::cli
