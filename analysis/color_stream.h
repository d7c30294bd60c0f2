#pragma once

#include "fill_colors.h"
#include "white_bits.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace isletrix {

// The count's colours, drawn ahead: when there are many, on a second thread
// while the count labels the picture, else once they are taken. Each colour
// follows from the one before, so the drawing cannot be split up, and on
// pictures of many small cells it costs as much as the labelling itself.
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

    // The source after the first n draws; only after take(m) with m >= n.
    FillColorSource after(std::size_t n) const;

private:
    void draw(std::size_t upTo);

    // The number of colours worth a thread of their own.
    static constexpr std::size_t ThreadFrom = std::size_t(1) << 20;
    // The source's state is kept before every Chunk colours.
    static constexpr std::size_t Chunk = 4096;

    std::size_t most_;
    // Written by the drawing thread while the count allocates its own
    // tables: ordinary pages, as huge ones stall both on compaction.
    std::unique_ptr<Color[]> colors_;
    FillColorSource source_; // after drawn_ draws
    std::vector<FillColorSource> checkpoints_; // after k * Chunk draws
    std::size_t drawn_ = 0;
    std::atomic<std::size_t> wanted_;
    std::thread thread_;
};

} // namespace isletrix
