#pragma once

#include <cstdint>

namespace isletrix {

// Transposes a 64 x 64 bit matrix: bit j of word i moves to bit i of word j.
// Turns 64 rows of 64 pixels into 64 columns of 64 pixels.
inline void transpose64(std::uint64_t a[64])
{
    std::uint64_t mask = 0x00000000FFFFFFFFull;
    for (int j = 32; j != 0; j >>= 1, mask ^= mask << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & mask;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

} // namespace isletrix
