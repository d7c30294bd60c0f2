#include "analysis/count/column_fill.h"

namespace isletrix {

ColumnFill::ColumnFill(Picture& work, const FillColorSource& colors)
    : work_(work)
    , white_(work)
    , seeds_(white_)
    , colors_(colors)
{
}

std::int64_t ColumnFill::fillUpTo(std::int64_t cells)
{
    int x = 0;
    int y = 0;
    bool lone = false;
    while (filled_ < cells && seeds_.next(x, y, lone)) {
        if (lone)
            work_.row(y)[x] = colors_.next(); // its bit stays: no white pixel is next to it
        else if (white_.test(x, y))
            fill_.StartFill(work_, white_, {x, y}, colors_.next());
        else
            continue; // filled with an earlier cell
        ++filled_;
    }
    return filled_;
}

} // namespace isletrix
