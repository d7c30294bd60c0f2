// libFuzzer target for the JPEG reader: any input either decodes to a raster
// whose size and depth agree with its samples, or throws FileError.
//
// Built by the fuzz preset; scripts/fuzz runs it with its seeds and dictionary.
// The corpus in tests/data/fuzz/jpeg is replayed by the ordinary tests.

#include "tests/fuzz/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        isletrix::checkRaster(isletrix::decodeJpeg({data, size}, "fuzz.jpg"));
    } catch (const isletrix::FileError&) {
    }
    return 0;
}
