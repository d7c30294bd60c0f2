#pragma once

#include <cstdint>

namespace isletrix {

// A pixel colour laid out as 0x00BBGGRR: red in the lowest byte.
using Color = std::uint32_t;

inline constexpr Color Black = 0x000000;
inline constexpr Color White = 0xFFFFFF;
// What a read outside a picture yields; equal to neither black nor white.
inline constexpr Color InvalidColor = 0xFFFFFFFF;

// The colour that marks a pixel as belonging to a cell.
inline constexpr Color CellColor = White;

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}
constexpr std::uint8_t redOf(Color c) { return std::uint8_t(c); }
constexpr std::uint8_t greenOf(Color c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t blueOf(Color c) { return std::uint8_t(c >> 16); }

// Pixel coordinates, origin at the top-left.
struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

} // namespace isletrix
