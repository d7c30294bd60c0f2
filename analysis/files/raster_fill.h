#pragma once

// Helpers the picture readers share: sizing a raster within the pixel cap
// and widening decoded rows into its samples.

#include "analysis/files/file_error.h"
#include "analysis/files/picture_files.h"
#include "analysis/raster.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace isletrix::files {

// Why a width x height picture cannot be held, or nullptr. Checked before
// any allocation, in 64 bits.
inline const char* sizeProblem(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return "no pixels";
    if (width > MaxPicturePixels || height > MaxPicturePixels || width * height > MaxPicturePixels)
        return "too many pixels";
    return nullptr;
}

inline std::string sizeText(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// How a new raster's samples start. A decoder that writes its rows in order
// takes them as rows arrive: the memory is reserved, and the rows are made
// (and their pages committed) only as decoded data reaches them, so a small
// file that declares a huge picture is refused long before it takes the
// memory its header claims.
enum class NewSamples { Zeroed, AsRowsArrive };

// Sizes the raster; FileError for an empty or too large picture.
inline void shapeRaster(Raster& raster, std::uint64_t width, std::uint64_t height, SampleKind kind, int bits,
                        const std::string& name, NewSamples start = NewSamples::Zeroed)
{
    if (const char* why = sizeProblem(width, height))
        throw FileError(name + ": picture too large or empty (" + sizeText(width, height) + " pixels, " + why + ")");
    raster.width = int(width);
    raster.height = int(height);
    raster.kind = kind;
    raster.bits = bits;
    try {
        const std::size_t count = std::size_t(width * height) * std::size_t(raster.channels());
        if (start == NewSamples::Zeroed) {
            raster.samples.assign(count, 0);
        } else if (raster.samples.capacity() >= count) {
            raster.samples.clear(); // a raster read again keeps its memory
        } else {
            BigVector<std::uint16_t>().swap(raster.samples);
            raster.samples.reserve(count);
        }
    } catch (const std::bad_alloc&) {
        throw FileError(name + ": not enough memory for " + sizeText(width, height) + " pixels");
    }
}

// Makes rows [0, rows) of a raster shaped AsRowsArrive ready to be written.
// Within the reserved memory: nothing moves, rows already there keep their
// samples, and nothing is written (BigVector's elements start uninitialised).
inline void rowsArrive(Raster& raster, std::size_t rows)
{
    const std::size_t needed = rows * std::size_t(raster.width) * std::size_t(raster.channels());
    if (raster.samples.size() < needed)
        raster.samples.resize(needed);
}

// dst[i] = src[i] for n bytes: 8-bit samples widened.
inline void widenBytes(const std::uint8_t* src, std::uint16_t* dst, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[i];
}

} // namespace isletrix::files
