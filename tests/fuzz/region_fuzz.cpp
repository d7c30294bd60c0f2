// libFuzzer target for reading by regions: the first byte chooses the format
// (TIFF, PNG, JPEG, BMP), the rest is the file. Regions must hold what the
// whole-picture reader reads, or be refused with a FileError.
//
// Built by the fuzz preset; scripts/fuzz runs it. The other readers' corpora
// are replayed through it by the ordinary tests.

#include "tests/fuzz/region_check.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char* const Extensions[] = {".tif", ".png", ".jpg", ".bmp"};
    if (!isletrix::regionsDifferFromWhole({data + 1, size - 1}, Extensions[data[0] % 4]).empty())
        std::abort();
    return 0;
}
