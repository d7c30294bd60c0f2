#pragma once

#include "fill_colors.h"
#include "white_bits.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

namespace isletrix {

// The count's colours, drawn ahead: when there are many, on a second thread
// while the count labels the picture, else once they are taken. On pictures
// of many small cells the drawing costs as much as the labelling itself.
class ColorStream {
public:
    // Starts drawing from a copy of `colors`: at most one colour for every
    // white pixel without a white left or upper neighbour, since every cell
    // has one such pixel.
    ColorStream(const WhiteBits& white, const FillColorSource& colors);
    ~ColorStream();
    ColorStream(const ColorStream&) = delete;
    ColorStream& operator=(const ColorStream&) = delete;

    // The first n colours drawn, n at most the bound above; waits for them.
    const Color* take(std::size_t n);

    // The source after the first n draws.
    FillColorSource after(std::size_t n) const;

private:
    void draw(std::size_t upTo);

    // The number of colours worth a thread of their own.
    static constexpr std::size_t ThreadFrom = std::size_t(1) << 20;
    // The thread looks whether the count still wants more every Chunk colours.
    static constexpr std::size_t Chunk = 4096;

    std::size_t most_;
    // Written by the drawing thread while the count allocates its own
    // tables: ordinary pages, as huge ones stall both on compaction.
    std::unique_ptr<Color[]> colors_;
    const FillColorSource start_;
    FillColorSource source_; // after drawn_ draws
    std::size_t drawn_ = 0;
    std::atomic<std::size_t> wanted_;
    std::thread thread_;
};

} // namespace isletrix
