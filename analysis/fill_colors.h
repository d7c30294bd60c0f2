#pragma once

#include "analysis/color.h"

#include <cstddef>
#include <cstdint>

namespace isletrix {

inline constexpr Color FirstFillColor = 1;
inline constexpr Color LastFillColor = 0xFFFFFE;

// Random fill colours, uniform over 1..0xFFFFFE: never black, never white.
// A fixed seed repeats the sequence; clockSeed() differs from run to run.
// Draw i depends on the seed and i alone: a 32-bit counter, offset + i *
// stride (both taken from the seed, the stride odd), through an integer hash
// with good avalanche. So a run of draws can be made in bulk, many side by
// side in vector lanes, or split between threads, and still equal the same
// draws made one by one. next() is inline: a count of millions of one-pixel
// cells draws a colour for each, and the call would cost as much as the
// draw.
class FillColorSource {
public:
    explicit FillColorSource(std::uint64_t seed);

    Color next()
    {
        const Color color = ahead(0);
        ++drawn_;
        return color;
    }

    // The next n draws into out, as n calls of next() would make them.
    void draw(Color* out, std::size_t n);

    // Moves on n draws without making them.
    void skip(std::uint64_t n) { drawn_ += n; }

    // The colour that next() would give after k draws, without drawing.
    Color ahead(std::uint64_t k) const { return colorOf(counterAhead(k)); }

    // The counter of draw k from here: counterAhead(0) + k * stride(),
    // modulo 2^32.
    std::uint32_t counterAhead(std::uint64_t k) const { return offset_ + std::uint32_t(drawn_ + k) * stride_; }
    std::uint32_t stride() const { return stride_; }

    static std::uint64_t clockSeed();

    // A colour is the top 24 bits of a hash plus one; the two highest values
    // would give white and past it, and are drawn again (once in eight
    // million draws), which keeps the colours exactly uniform.
    static constexpr std::uint32_t RedrawFrom = (LastFillColor - FirstFillColor + 1) << 8;
    // A bijection of 32-bit integers whose every output bit depends on every
    // input bit (two multiply-xorshift rounds, constants by C. Wellons).
    static constexpr std::uint32_t HashMultiply1 = 0x21F0AAADu;
    static constexpr std::uint32_t HashMultiply2 = 0x735A2D97u;
    static constexpr std::uint32_t hash(std::uint32_t x)
    {
        x = (x ^ (x >> 16)) * HashMultiply1;
        x = (x ^ (x >> 15)) * HashMultiply2;
        return x ^ (x >> 15);
    }

    // The colour of the draw with this counter, redraws included.
    static constexpr Color colorOf(std::uint32_t counter)
    {
        std::uint32_t bits = hash(counter);
        while (bits >= RedrawFrom)
            bits = hash(bits + 0x9E3779B9u);
        return FirstFillColor + (bits >> 8);
    }

private:
    std::uint32_t offset_;
    std::uint32_t stride_;
    std::uint64_t drawn_ = 0;
};

} // namespace isletrix
