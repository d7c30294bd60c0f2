#pragma once

// A picture file's channels, z planes and time points, and where each plane
// is stored, whatever the layout: samples of one page (interleaved or
// planar), pages of an ImageJ hyperstack, or planes an OME-XML description
// maps to pages.

#include "analysis/files/file_error.h"

#include <string>
#include <vector>

namespace isletrix {

// Where a plane is stored: a page of the file, and the sample of that page
// (-1: the page as it reads, its colours together).
struct PlaneAddress {
    int page = 0;
    int sample = -1;
};

// What described the stack.
enum class StackOrigin {
    Single, // one page (every PNG, JPEG and BMP file)
    Pages,  // several pages, nothing saying what they are: read by --page
    ImageJ, // an ImageJ hyperstack
    Ome,    // an OME-TIFF
};

struct StackLayout {
    StackOrigin origin = StackOrigin::Single;
    int width = 0;
    int height = 0;
    int channels = 1;
    int slices = 1; // z
    int frames = 1; // time
    int pages = 1;  // in the file
    // Colour pictures: the channels are red, green and blue, and a plane is
    // read in colour unless one of them is asked for.
    bool colour = false;
    std::vector<std::string> channelNames; // one per channel; empty: unnamed
    std::vector<PlaneAddress> planes;      // channel fastest, then z, then time

    const PlaneAddress& at(int channel, int z, int time) const
    {
        return planes[std::size_t(channel) + std::size_t(channels) * (std::size_t(z) + std::size_t(slices) * time)];
    }
    // A plane's colours together (colour pictures only).
    PlaneAddress colourAt(int z, int time) const { return {at(0, z, time).page, -1}; }

    // The axes of the whole file as an array, unit ones left out: "YX",
    // "YXS" (colour), "CYX", "ZCYX", "TZCYX"...
    std::string axes() const;
    // "1 Phase, 2 DAPI, 3 GFP, 4 Cy5" (unnamed channels by number alone).
    std::string channelList() const;
    // "channel 2 (DAPI)", or "channel 2" when unnamed.
    std::string channelText(int channel) const;
};

// The layout of a picture file, from its pages and its first page's
// description. Throws FileError. A PNG, JPEG or BMP file is read to learn
// whether it is in colour; for a TIFF file only the directories are read.
StackLayout readStackLayout(const std::string& path);

// The layout of one raw page of a TIFF file: its samples as channels.
StackLayout readPageLayout(const std::string& path, int page);

// One grey or colour raster's layout, as read from a file of one page.
struct Raster;
StackLayout layoutOfRaster(const Raster& raster);

} // namespace isletrix
