#pragma once

// Small stacks for the window's tests, written with libtiff: 8-bit pages,
// the first carrying an ImageJ or OME-XML description.

#include <cstdint>
#include <string>
#include <vector>

struct TiffPage {
    int width = 0;
    int height = 0;
    int samples = 1;     // per pixel, interleaved; extra ones channels, not alpha
    bool colour = false; // three samples read as RGB
    std::vector<std::uint8_t> data;
};

void writeTiff(const std::string& path, const std::vector<TiffPage>& pages, const std::string& description = {});

// What ImageJ writes for a hyperstack of these sizes.
std::string imageJDescription(int channels, int slices, int frames);
// An OME-XML description of planes stored a page each in XYCZT order.
std::string omeDescription(int width, int height, int channels, int slices, int frames,
                           const std::vector<std::string>& channelNames);

// A tiled BigTIFF of 8-bit grey whose tiles all share one black stored tile:
// a picture of any size in about a megabyte, written by hand.
void writeSparseBigTiff(const std::string& path, std::uint64_t width, std::uint64_t height);
