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

} // namespace

FillColorSource::FillColorSource(std::uint64_t seed)
{
    for (auto& word : state_)
        word = splitMix64(seed);
}

std::uint64_t FillColorSource::clockSeed()
{
    return std::uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

} // namespace isletrix
