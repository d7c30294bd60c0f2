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

// Runs work(0, count) here or, when `parallel`, work(0, middle) here and
// work(middle, count) on a second thread. work must touch nothing of the
// other half. An exception from either half comes out here, once both are
// done.
template <class Work>
void inTwoHalves(bool parallel, int count, int middle, Work work)
{
    if (!parallel) {
        work(0, count);
        return;
    }
    std::exception_ptr lowerError;
    std::thread lower([&] {
        try {
            work(middle, count);
        } catch (...) {
            lowerError = std::current_exception();
        }
    });
    try {
        work(0, middle);
    } catch (...) {
        lower.join();
        throw;
    }
    lower.join();
    if (lowerError)
        std::rethrow_exception(lowerError);
}

// Runs rows(top, bottom) over rows [0, height): on a picture of `area`
// pixels at least ParallelArea, rows [middle, height) go to a second thread
// while this one does [0, middle). rows must touch no row outside its range.
template <class Rows>
void forRowHalves(std::size_t area, int height, int middle, Rows rows)
{
    inTwoHalves(area >= ParallelArea, height, middle, rows);
}

} // namespace isletrix
