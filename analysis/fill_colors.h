#pragma once

#include "color.h"

#include <cstdint>

namespace isletrix {

inline constexpr Color FirstFillColor = 1;
inline constexpr Color LastFillColor = 0xFFFFFE;

// Random fill colours, uniform over 1..0xFFFFFE: never black, never white.
// A fixed seed repeats the sequence; clockSeed() differs from run to run.
// next() is inline: a count of millions of one-pixel cells draws a colour
// for each, and the call would cost as much as the draw.
class FillColorSource {
public:
    explicit FillColorSource(std::uint64_t seed);

    Color next()
    {
        // Lemire's multiply-and-reject: exactly uniform over the range.
        constexpr std::uint32_t range = LastFillColor - FirstFillColor + 1;
        constexpr std::uint32_t threshold = std::uint32_t(-range) % range;
        for (;;) {
            const std::uint64_t product = (nextRaw() >> 32) * range;
            if (std::uint32_t(product) >= threshold)
                return FirstFillColor + Color(product >> 32);
        }
    }

    static std::uint64_t clockSeed();

private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    // xoshiro256**: fast, and far better spread than the handful of bits a
    // colour needs.
    std::uint64_t nextRaw()
    {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    std::uint64_t state_[4];
};

} // namespace isletrix
