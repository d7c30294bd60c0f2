// libFuzzer target for what microscopy writers put in a TIFF description:
// ImageJ's hyperstack lines and OME-XML. Any text parses to sizes of at
// least 1 (or none), and never reads past its end.
//
// Built by the fuzz preset; scripts/fuzz runs it with its seeds.

#include "analysis/stack/stack_metadata.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto stack = isletrix::parseImageJDescription(text))
        if (stack->channels < 1 || stack->slices < 1 || stack->frames < 1)
            __builtin_trap();
    if (const auto pixels = isletrix::parseOmeXml(text))
        for (const isletrix::OmeChannel& channel : pixels->channels)
            if (channel.samplesPerPixel < 1)
                __builtin_trap();
    return 0;
}
