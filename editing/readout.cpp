/*
 * Formats the pointer readout: position with colour, and a sample.
 */
#include "readout.h"

#include <cstdio>

namespace isletrix {

std::string readoutText(Point position, Color color)
{
    // The longest text needs 62 bytes, terminator included.
    char text[80];
    std::snprintf(text, sizeof text, "%s%d;%d  Color: 0x%X", ReadoutPrefix,
                  int(position.X), int(position.Y), unsigned(color));
    return text;
}

std::string sampleText(unsigned sample)
{
    return "  Sample: " + std::to_string(sample);
}

} // namespace isletrix
