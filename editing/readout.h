#pragma once

#include "analysis/color.h"

#include <cstdint>
#include <string>

namespace isletrix {

inline constexpr const char* ReadoutPrefix = "Isletrix Position: ";

// "Isletrix Position: X;Y  Color: 0xC": signed decimal coordinates, the
// colour as unsigned upper-case hexadecimal without leading zeros.
std::string readoutText(Point position, Color color);

// "  Sample: N": added for grey pictures deeper than 8 bits, whose colours
// on screen do not show the level a threshold compares.
std::string sampleText(unsigned sample);

} // namespace isletrix
