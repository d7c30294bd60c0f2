// libFuzzer target for the BMP reader: any input either decodes or throws
// BmpError, and whatever decodes survives a 24-bit round trip unchanged.
//
// Not part of the CMake build. From the source folder:
//   mkdir -p build/fuzz && clang++-14 -std=c++20 -g -O1 -I. \
//     -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
//     analysis/files/bmp_read.cpp analysis/files/bmp_write.cpp analysis/picture.cpp \
//     tests/fuzz/bmp_fuzz.cpp -o build/fuzz/bmp_fuzz
//   build/fuzz/bmp_fuzz -max_len=4096 -rss_limit_mb=4096 -max_total_time=300 build/fuzz/corpus
// Seed the corpus folder with a few small .bmp files.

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
