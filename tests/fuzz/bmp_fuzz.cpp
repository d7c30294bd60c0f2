// libFuzzer target for the BMP reader: any input either decodes or throws
// BmpError, and whatever decodes survives a 24-bit round trip unchanged.
// Built by the fuzz preset; scripts/fuzz SECONDS bmp runs it.

#include "analysis/files/bmp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    isletrix::Picture picture;
    try {
        picture = isletrix::decodeBmp({data, size}, "fuzz.bmp");
    } catch (const isletrix::BmpError&) {
        return 0;
    }
    const auto again = isletrix::decodeBmp(isletrix::encodeBmp(picture), "again.bmp");
    if (!samePixels(picture, again))
        std::abort();
    return 0;
}
