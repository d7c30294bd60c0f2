// libFuzzer target for the TIFF reader: any input either decodes to a raster
// whose size and depth agree with its samples, or throws FileError; so does
// counting its pages and reading its second page.
//
// Not part of the CMake build. From the source folder:
//   mkdir -p build/fuzz && clang++-14 -std=c++20 -g -O1 -I. \
//     -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
//     analysis/files/tiff_read.cpp analysis/files/file_access.cpp \
//     tests/fuzz/tiff_fuzz.cpp -ltiff -o build/fuzz/tiff_fuzz
//   build/fuzz/tiff_fuzz -max_len=65536 -rss_limit_mb=4096 -max_total_time=600 \
//     build/fuzz/tiff-corpus tests/data/fuzz/tiff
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
