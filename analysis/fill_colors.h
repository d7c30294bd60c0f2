#pragma once

#include "color.h"

#include <cstdint>

namespace isletrix {

inline constexpr Color FirstFillColor = 1;
inline constexpr Color LastFillColor = 0xFFFFFE;

// Random fill colours, uniform over 1..0xFFFFFE: never black, never white.
// A fixed seed repeats the sequence; clockSeed() differs from run to run.
class FillColorSource {
public:
    explicit FillColorSource(std::uint64_t seed);

    Color next();

    static std::uint64_t clockSeed();

private:
    std::uint64_t nextRaw();
    std::uint64_t state_[4];
};

} // namespace isletrix
