#pragma once

#include <cstddef>
#include <thread>

namespace isletrix {

// From this many pixels on, work that goes row by row is shared by two
// threads, a half each: one alone does not take all the memory bandwidth
// there is, and below it handing the picture to the other core costs more
// than it saves.
inline constexpr std::size_t ParallelArea = std::size_t(1) << 22;

// Runs rows(top, bottom) over rows [0, height): on a picture of `area`
// pixels at least ParallelArea, rows [middle, height) go to a second thread
// while this one does [0, middle). rows must touch no row outside its range.
template <class Rows>
void forRowHalves(std::size_t area, int height, int middle, Rows rows)
{
    if (area < ParallelArea) {
        rows(0, height);
        return;
    }
    std::thread lower([&] { rows(middle, height); });
    rows(0, middle);
    lower.join();
}

} // namespace isletrix
