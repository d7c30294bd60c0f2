// libFuzzer target for the JPEG reader: any input either decodes to a raster
// whose size and depth agree with its samples, or throws FileError.
//
// Not part of the CMake build. From the source folder:
//   mkdir -p build/fuzz && clang++-14 -std=c++20 -g -O1 -I. \
//     -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
//     analysis/files/jpeg_read.cpp analysis/files/file_access.cpp \
//     tests/fuzz/jpeg_fuzz.cpp -ljpeg -o build/fuzz/jpeg_fuzz
//   build/fuzz/jpeg_fuzz -max_len=65536 -rss_limit_mb=4096 -max_total_time=600 \
//     build/fuzz/jpeg-corpus tests/data/fuzz/jpeg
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
