#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"

#include <cstddef>

namespace isletrix::python {

// A numpy array's memory as it lies, any strides (negative too): element
// (y, x, c) is at data + y * rowStride + x * columnStride + c * channelStride.
struct StridedView {
    const unsigned char* data = nullptr;
    int height = 0;
    int width = 0;
    int channels = 1;
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t columnStride = 0;
    std::ptrdiff_t channelStride = 0;
};

// The core's own forms, each made straight from the view, with no copy of
// the array between.

// A bool mask as a picture to count: True (any non-zero byte) white.
Picture maskPicture(const StridedView& mask);

// A bool lines array as a lines picture: True black, the rest white.
Picture linesPicture(const StridedView& lines);

// uint8 (bytesPerSample 1) or native uint16 (2) samples, grey or RGB, at
// 8 or 16 bits.
Raster samplesRaster(const StridedView& samples, int bytesPerSample);

} // namespace isletrix::python
