#include "fill_colors.h"

#include <chrono>

namespace isletrix {

namespace {

std::uint64_t splitMix64(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

} // namespace

FillColorSource::FillColorSource(std::uint64_t seed)
{
    for (auto& word : state_)
        word = splitMix64(seed);
}

// xoshiro256**: fast, and far better spread than the handful of bits a
// colour needs.
std::uint64_t FillColorSource::nextRaw()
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

Color FillColorSource::next()
{
    // Lemire's multiply-and-reject: exactly uniform over the range.
    constexpr std::uint32_t range = LastFillColor - FirstFillColor + 1;
    for (;;) {
        const std::uint64_t product = (nextRaw() >> 32) * range;
        const auto low = std::uint32_t(product);
        if (low >= (std::uint32_t(-range) % range))
            return FirstFillColor + Color(product >> 32);
    }
}

std::uint64_t FillColorSource::clockSeed()
{
    return std::uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

} // namespace isletrix
