// libFuzzer target for the TIFF reader: any input either decodes to a raster
// whose size and depth agree with its samples, or throws FileError; so does
// counting its pages and reading its second page.
//
// Built by the fuzz preset; scripts/fuzz runs it with its seeds and dictionary.
// The corpus in tests/data/fuzz/tiff is replayed by the ordinary tests.

#include "tests/fuzz/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        isletrix::checkRaster(isletrix::decodeTiff({data, size}, "fuzz.tif", 0));
        if (isletrix::tiffPageCount({data, size}, "fuzz.tif") > 1)
            isletrix::checkRaster(isletrix::decodeTiff({data, size}, "fuzz.tif", 1));
    } catch (const isletrix::FileError&) {
    }
    return 0;
}
