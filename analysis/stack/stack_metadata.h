#pragma once

// What microscopy TIFF writers put in the first page's description about
// the stack the pages make: ImageJ's hyperstack lines and OME-XML. Parsed
// here from text alone; nothing is trusted until the layout checks it
// against the file.

#include <optional>
#include <string>
#include <vector>

namespace isletrix {

// ImageJ's "images=N\nchannels=C\nslices=Z\nframes=T" (pages in that
// order: channel fastest, then slice, then frame).
struct ImageJStack {
    long long images = 1;
    long long channels = 1;
    long long slices = 1;
    long long frames = 1;
};

// None unless the text starts as ImageJ's descriptions do ("ImageJ=").
std::optional<ImageJStack> parseImageJDescription(const std::string& text);

// The first image's Pixels element of an OME-XML description.
struct OmeChannel {
    std::string name;
    int samplesPerPixel = 1;
};
struct OmeTiffData {
    long long ifd = 0;
    long long firstC = 0;
    long long firstZ = 0;
    long long firstT = 0;
    std::optional<long long> planeCount;
    bool ifdGiven = false;
    std::string fileName; // of its UUID, when the plane is named in a file
};
struct OmePixels {
    std::string dimensionOrder = "XYCZT";
    long long sizeX = 0;
    long long sizeY = 0;
    long long sizeC = 1;
    long long sizeZ = 1;
    long long sizeT = 1;
    std::vector<OmeChannel> channels;
    std::vector<OmeTiffData> tiffData;
};

// None unless the text is OME-XML with a Pixels element. Unknown elements
// and attributes are passed over.
std::optional<OmePixels> parseOmeXml(const std::string& text);

} // namespace isletrix
