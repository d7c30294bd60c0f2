#include "color_stream.h"

#include "counts_bits.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <system_error>

namespace isletrix {

namespace {

// White pixels whose left and upper neighbours are not white: the first
// pixel of every cell in row order is one of them.
ISLETRIX_COUNTS_BITS std::size_t countRowSeeds(const WhiteBits& white)
{
    const std::size_t words = white.wordsPerRow();
    std::size_t seeds = 0;
    for (int y = 0; y < white.height(); ++y) {
        const std::uint64_t* here = white.row(y);
        const std::uint64_t* above = y > 0 ? white.row(y - 1) : nullptr;
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t up = above != nullptr ? above[w] : 0;
            seeds += std::size_t(std::popcount(here[w] & ~((here[w] << 1) | carry) & ~up));
            carry = here[w] >> 63;
        }
    }
    return seeds;
}

} // namespace

ColorStream::ColorStream(const WhiteBits& white, const FillColorSource& colors)
    : most_(countRowSeeds(white))
    , colors_(new Color[most_])
    , source_(colors)
    , checkpoints_{colors}
    , wanted_(std::numeric_limits<std::size_t>::max())
{
    checkpoints_.reserve(most_ / Chunk + 2);
    if (most_ < ThreadFrom)
        return;
    try {
        thread_ = std::thread([this] { draw(most_); });
    } catch (const std::system_error&) {
        // No thread to be had: take() draws the colours itself.
    }
}

ColorStream::~ColorStream()
{
    wanted_.store(0, std::memory_order_relaxed);
    if (thread_.joinable())
        thread_.join();
}

// Draws a chunk at a time, stopping early once the count says how many it
// takes.
void ColorStream::draw(std::size_t upTo)
{
    while (drawn_ < upTo && drawn_ < wanted_.load(std::memory_order_relaxed)) {
        const std::size_t end = std::min(upTo, drawn_ + Chunk);
        for (std::size_t i = drawn_; i < end; ++i)
            colors_[i] = source_.next();
        drawn_ = end;
        if (end % Chunk == 0)
            checkpoints_.push_back(source_);
    }
}

const Color* ColorStream::take(std::size_t n)
{
    wanted_.store(n, std::memory_order_relaxed);
    if (thread_.joinable())
        thread_.join();
    if (drawn_ < n)
        draw(n);
    return colors_.get();
}

FillColorSource ColorStream::after(std::size_t n) const
{
    FillColorSource source = checkpoints_[n / Chunk];
    for (std::size_t i = n / Chunk * Chunk; i < n; ++i)
        source.next();
    return source;
}

} // namespace isletrix
