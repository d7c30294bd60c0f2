#pragma once

// Regions of a raster already in memory: a band of rows read once and shared
// by the tiles cut from it, a picture handed over by Python, a test's picture.

#include "analysis/files/region_reader.h"

#include <memory>

namespace isletrix {

class HeldRegions : public RegionReader {
public:
    // The raster stands for the part of a larger picture whose top left pixel
    // is (left, top); `pictureWidth` x `pictureHeight` is that picture's size
    // (by default the raster's own).
    HeldRegions(std::shared_ptr<const Raster> samples, std::string name, int left = 0, int top = 0,
                int pictureWidth = -1, int pictureHeight = -1);

    // Regions must lie in the part held. Safe to call from several threads.
    void read(int x, int y, int cols, int rows, Raster& into) override;
    bool randomAccess() const override { return true; }

private:
    std::shared_ptr<const Raster> samples_;
    int left_;
    int top_;
};

// Copies columns [x, x + cols) of rows [y, y + rows) of `from` into `into`,
// which takes that size (its memory reused when large enough).
void copyRegion(const Raster& from, int x, int y, int cols, int rows, Raster& into);

} // namespace isletrix
