/*
 * Makes fill colours in blocks whose counters are hashed independently, so the work fits vector
 * lanes. The constructor turns the seed into the counter's offset and stride. draw() passes each
 * block to drawBlock(), which picks the loop compiled for the processor's instruction set. That
 * loop only reports that a redraw is due; draw() then makes the whole block again through ahead(),
 * which does redraw.
 */
#include "analysis/fill_colors.h"

#include "analysis/vector_isa.h"

#include <algorithm>
#include <chrono>

namespace isletrix {

namespace {

// The draws of one block without the redraws: the colours, and whether any
// of them should have been drawn again. One loop the compiler vectorises
// for the widest vectors the processor has.
__attribute__((always_inline)) inline bool drawBlockAs(Color* out, std::size_t n, std::uint32_t first,
                                                       std::uint32_t stride)
{
    // A running maximum keeps the loop free of branches: one hash at or above RedrawFrom,
    // 0xFFFFFE00, is enough to lift it there. The hash 0xFFFFFDFF just below still gives 0xFFFFFE,
    // the last colour allowed.
    std::uint32_t highest = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t bits = FillColorSource::hash(first + std::uint32_t(k) * stride);
        out[k] = FirstFillColor + (bits >> 8);
        highest = std::max(highest, bits);
    }
    return highest >= FillColorSource::RedrawFrom;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Inlining the shared loop here is what gets it compiled for these instructions, so call this only
// where the processor has them.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) bool drawBlockAvx512(Color* out, std::size_t n,
                                                                                    std::uint32_t first,
                                                                                    std::uint32_t stride)
{
    return drawBlockAs(out, n, first, stride);
}

__attribute__((target("avx2"))) bool drawBlockAvx2(Color* out, std::size_t n, std::uint32_t first,
                                                   std::uint32_t stride)
{
    return drawBlockAs(out, n, first, stride);
}
#endif

bool drawBlockPlain(Color* out, std::size_t n, std::uint32_t first, std::uint32_t stride)
{
    return drawBlockAs(out, n, first, stride);
}

std::uint64_t splitMix64(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool drawBlock(Color* out, std::size_t n, std::uint32_t first, std::uint32_t stride)
{
#if defined(__GNUC__) && defined(__x86_64__)
    switch (vectorIsa()) {
    case VectorIsa::Avx512:
        return drawBlockAvx512(out, n, first, stride);
    case VectorIsa::Avx2:
        return drawBlockAvx2(out, n, first, stride);
    case VectorIsa::Plain:
        break;
    }
#endif
    return drawBlockPlain(out, n, first, stride);
}

// Small enough that a block with a redraw is cheap to make again one by one.
constexpr std::size_t Block = 1024;

} // namespace

// An odd stride shares no factor with 2^32, so the counter passes through all 2^32 values before
// one returns.
FillColorSource::FillColorSource(std::uint64_t seed)
    : offset_(std::uint32_t(splitMix64(seed)))
    , stride_(std::uint32_t(splitMix64(seed) >> 32) | 1)
{
}

void FillColorSource::draw(Color* out, std::size_t n)
{
    for (std::size_t done = 0; done < n;) {
        const std::size_t size = std::min(Block, n - done);
        if (drawBlock(out + done, size, counterAhead(0), stride_))
            for (std::size_t k = 0; k < size; ++k)
                out[done + k] = ahead(k);
        // Moved on only after the block is final: counterAhead() and ahead() above both count from
        // drawn_.
        drawn_ += size;
        done += size;
    }
}

std::uint64_t FillColorSource::clockSeed()
{
    return std::uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

} // namespace isletrix
