// libFuzzer target for the PNG reader: any input either decodes to a raster
// whose size and depth agree with its samples, or throws FileError.
//
// Not part of the CMake build. From the source folder:
//   mkdir -p build/fuzz && clang++-14 -std=c++20 -g -O1 -I. \
//     -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
//     analysis/files/png_read.cpp analysis/files/file_access.cpp \
//     tests/fuzz/png_fuzz.cpp -lpng -o build/fuzz/png_fuzz
//   build/fuzz/png_fuzz -max_len=65536 -rss_limit_mb=4096 -max_total_time=600 \
//     build/fuzz/png-corpus tests/data/fuzz/png
// The corpus in tests/data/fuzz/png is replayed by the ordinary tests.

#include "tests/fuzz/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        isletrix::checkRaster(isletrix::decodePng({data, size}, "fuzz.png"));
    } catch (const isletrix::FileError&) {
    }
    return 0;
}
