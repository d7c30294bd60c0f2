#include "fill_colors.h"

#include <algorithm>
#include <chrono>

namespace isletrix {

namespace {

// The draws of one block without the redraws: the colours, and whether any
// of them should have been drawn again. One loop the compiler vectorises
// for the widest multiplier the processor has.
__attribute__((always_inline)) inline bool drawBlockAs(Color* out, std::size_t n, std::uint64_t first)
{
    std::uint32_t lowest = ~std::uint32_t(0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t product = (FillColorSource::mix(first + k * FillColorSource::Step) >> 32)
                                      * FillColorSource::ColorRange;
        out[k] = FirstFillColor + Color(product >> 32);
        lowest = std::min(lowest, std::uint32_t(product));
    }
    return lowest < FillColorSource::RejectBelow;
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx512f,avx512dq,avx512vl"))) bool drawBlockAvx512(Color* out, std::size_t n,
                                                                           std::uint64_t first)
{
    return drawBlockAs(out, n, first);
}

__attribute__((target("avx2"))) bool drawBlockAvx2(Color* out, std::size_t n, std::uint64_t first)
{
    return drawBlockAs(out, n, first);
}
#endif

bool drawBlockPlain(Color* out, std::size_t n, std::uint64_t first)
{
    return drawBlockAs(out, n, first);
}

using DrawBlock = bool (*)(Color*, std::size_t, std::uint64_t);

DrawBlock pickDrawBlock()
{
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return drawBlockAvx512;
    if (__builtin_cpu_supports("avx2"))
        return drawBlockAvx2;
#endif
    return drawBlockPlain;
}

// Small enough that a block with a redraw is cheap to make again one by one.
constexpr std::size_t Block = 1024;

} // namespace

FillColorSource::FillColorSource(std::uint64_t seed) : start_(mix(seed)) {}

void FillColorSource::draw(Color* out, std::size_t n)
{
    static const DrawBlock drawBlock = pickDrawBlock();
    for (std::size_t done = 0; done < n;) {
        const std::size_t size = std::min(Block, n - done);
        if (drawBlock(out + done, size, start_ + (drawn_ + 1) * Step))
            for (std::size_t k = 0; k < size; ++k)
                out[done + k] = colorAt(drawn_ + k);
        drawn_ += size;
        done += size;
    }
}

std::uint64_t FillColorSource::clockSeed()
{
    return std::uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

} // namespace isletrix
