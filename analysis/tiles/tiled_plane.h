#pragma once

// The plane of a file a count in tiles reads: chosen as a whole count
// chooses it, then opened for reading by regions as often as the passes and
// threads need.

#include "analysis/files/region_reader.h"
#include "analysis/stack/plane_choice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace isletrix {

struct TiledPlane {
    ChosenPlane chosen;
    std::function<std::unique_ptr<RegionReader>()> open;
};

// Throws PlaneRefused when the file has no such plane, FileError when it
// cannot be read.
TiledPlane tiledPlane(const std::string& path, const PlaneRequest& request);

// One channel of a colour picture's regions, as grey.
class ColourChannelRegions : public RegionReader {
public:
    ColourChannelRegions(std::unique_ptr<RegionReader> colour, int channel);
    void read(int x, int y, int cols, int rows, Raster& into) override;
    bool randomAccess() const override { return colour_->randomAccess(); }

private:
    std::unique_ptr<RegionReader> colour_;
    int channel_;
    Raster read_;
};

// The maximum over several planes' regions, read a plane at a time.
class MaximumRegions : public RegionReader {
public:
    explicit MaximumRegions(std::vector<std::unique_ptr<RegionReader>> planes);
    void read(int x, int y, int cols, int rows, Raster& into) override;
    bool randomAccess() const override { return true; }

private:
    std::vector<std::unique_ptr<RegionReader>> planes_;
    Raster plane_;
};

} // namespace isletrix
