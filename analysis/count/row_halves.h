#pragma once

#include <cstddef>
#include <exception>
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
// An exception from either half comes out here, once both are done.
template <class Rows>
void forRowHalves(std::size_t area, int height, int middle, Rows rows)
{
    if (area < ParallelArea) {
        rows(0, height);
        return;
    }
    std::exception_ptr lowerError;
    std::thread lower([&] {
        try {
            rows(middle, height);
        } catch (...) {
            lowerError = std::current_exception();
        }
    });
    try {
        rows(0, middle);
    } catch (...) {
        lower.join();
        throw;
    }
    lower.join();
    if (lowerError)
        std::rethrow_exception(lowerError);
}

} // namespace isletrix
