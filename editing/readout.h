#pragma once

#include "analysis/color.h"

#include <string>

namespace isletrix {

inline constexpr const char* ReadoutPrefix = "Isletrix Position: ";

// "Isletrix Position: X;Y  Color: 0xC": signed decimal coordinates, the
// colour as unsigned upper-case hexadecimal without leading zeros.
std::string readoutText(Point position, Color color);

} // namespace isletrix
