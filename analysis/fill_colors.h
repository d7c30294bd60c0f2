#pragma once

#include "color.h"

#include <cstddef>
#include <cstdint>

namespace isletrix {

inline constexpr Color FirstFillColor = 1;
inline constexpr Color LastFillColor = 0xFFFFFE;

// Random fill colours, uniform over 1..0xFFFFFE: never black, never white.
// A fixed seed repeats the sequence; clockSeed() differs from run to run.
// Draw i depends on the seed and i alone (SplitMix64, whose i-th output is a
// mix of the seed plus i steps), so a run of draws can be made in bulk,
// vectorised or split between threads, and still equal the same draws made
// one by one. next() is inline: a count of millions of one-pixel cells draws
// a colour for each, and the call would cost as much as the draw.
class FillColorSource {
public:
    explicit FillColorSource(std::uint64_t seed);

    Color next() { return colorAt(drawn_++); }

    // The next n draws into out, as n calls of next() would make them.
    void draw(Color* out, std::size_t n);

    // Moves on n draws without making them.
    void skip(std::uint64_t n) { drawn_ += n; }

    static std::uint64_t clockSeed();

    // Lemire's multiply-and-reject maps 32 random bits onto the range,
    // exactly uniform: a product whose low half is under RejectBelow is drawn
    // again (about once in eight million draws).
    static constexpr std::uint32_t ColorRange = LastFillColor - FirstFillColor + 1;
    static constexpr std::uint32_t RejectBelow = std::uint32_t(-ColorRange) % ColorRange;
    static constexpr std::uint64_t Step = 0x9E3779B97F4A7C15ull;

    static constexpr std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    Color colorAt(std::uint64_t i) const
    {
        std::uint64_t bits = mix(start_ + (i + 1) * Step);
        for (;;) {
            const std::uint64_t product = (bits >> 32) * ColorRange;
            if (std::uint32_t(product) >= RejectBelow)
                return FirstFillColor + Color(product >> 32);
            bits = mix(bits + Step);
        }
    }

    std::uint64_t start_;
    std::uint64_t drawn_ = 0;
};

} // namespace isletrix
