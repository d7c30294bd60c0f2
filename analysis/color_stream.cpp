#include "color_stream.h"

#include "counts_bits.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Has the kernel map the pages of [begin, end) in one call rather than fault
// them in one by one on first write, which costs as much as the drawing.
// Only whole pages within the range; where that fails, the writes fault them
// in as ever.
void mapPages(Color* begin, Color* end)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = std::uintptr_t(end) & ~(page - 1);
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

} // namespace

ColorStream::ColorStream(const WhiteBits& white, const FillColorSource& colors)
    : most_(countRowSeeds(white))
    , colors_(new Color[most_])
    , start_(colors)
    , source_(colors)
    , wanted_(std::numeric_limits<std::size_t>::max())
{
    if (most_ < ThreadFrom)
        return;
    // The drawing thread maps the first half of the pages and draws; this one
    // maps the second half ahead of it before going on to label the picture.
    Color* const split = colors_.get() + most_ / 2;
    try {
        thread_ = std::thread([this, split] {
            mapPages(colors_.get(), split);
            draw(most_);
        });
    } catch (const std::system_error&) {
        // No thread to be had: take() draws the colours itself.
        return;
    }
    mapPages(split, colors_.get() + most_);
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
        const std::size_t size = std::min(upTo - drawn_, Chunk);
        source_.draw(colors_.get() + drawn_, size);
        drawn_ += size;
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
    FillColorSource source = start_;
    source.skip(n);
    return source;
}

} // namespace isletrix
