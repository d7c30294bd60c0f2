#pragma once

// What the TIFF readers share: finding a page, what its tags say about its
// samples, and turning decoded rows of them into raster samples. The whole
// page reader and the region reader see a page through the same Layout, so
// they give the same samples.

#include "analysis/files/tiff_handle.h"
#include "analysis/raster.h"

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace isletrix::files {

// Real files use tiles of a few hundred pixels a side; a tile is decoded
// whole, so a huge declared one is refused rather than allocated.
inline constexpr std::uint64_t MaxTilePixels = std::uint64_t(1) << 26;

int countPages(TiffHandle& file);

// Makes `page` (from 0) the current directory; FileError when the file has
// no such page.
void selectPage(TiffHandle& file, int page);

struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    int channels = 1;    // colour samples read per pixel (1 for a palette index)
    int pickSample = -1; // a grey page's one sample read, or -1: its first
    bool palette = false;
    bool minIsWhite = false;
    bool oldStyleJpeg = false; // decoded through libtiff's RGBA interface

    SampleKind kind() const { return channels == 3 || palette ? SampleKind::Rgb : SampleKind::Grey; }
    int rasterBits() const { return palette ? 8 : bits; }
    // Stored plane by plane, more than one of them.
    bool separate() const { return planar == PLANARCONFIG_SEPARATE && samplesPerPixel > 1; }
};

// The current page's layout, refused (FileError) when its samples are of a
// kind the readers do not take. Its size is left to the caller to check.
TiffLayout readLayout(TiffHandle& file);

// Picks sample `sample` (from 0) of a grey page of several, or refuses; -1
// leaves the page as it stands.
void pickSample(TiffHandle& file, TiffLayout& l, int page, int sample);

// The palette as 8-bit RGB, three entries per index.
std::vector<std::uint16_t> readPalette(TiffHandle& file, const TiffLayout& l);

// Puts `count` pixels of a decoded row into raster samples: every colour
// channel (plane < 0) from interleaved samples, or one plane's channel.
// Min-is-white is left for the caller to turn round.
void putRow(const std::uint8_t* src, std::size_t count, const TiffLayout& l, int plane,
            const std::vector<std::uint16_t>& palette, std::uint16_t* dst);

// A buffer for decoded rows or tiles, not filled first: a header can declare
// rows of gigabytes, and only what libtiff decodes into it is ever touched.
// A few zero bytes follow it, which putRow may read.
std::unique_ptr<std::uint8_t[]> decodeBuffer(TiffHandle& file, std::uint64_t bytes);

// Zeros the first `bytes` of a decode buffer before a tile or row is decoded
// into it: a damaged one may decode short without an error, and what it
// leaves out then reads as zeros, not as whatever was decoded before (which
// would depend on the order of reading). Buffers past 16 MB, which only a
// file claiming huge rows has, are left as they are: filling them would take
// the memory the claim asks for.
void clearDecodeBuffer(std::uint8_t* buffer, std::uint64_t bytes);

// The sample planes a page is read from: its colour planes or the one
// sample picked when stored plane by plane, else the one plane 0.
struct SamplePlanes {
    int first = 0;
    int end = 1;
};
SamplePlanes samplePlanes(const TiffLayout& l);

} // namespace isletrix::files
