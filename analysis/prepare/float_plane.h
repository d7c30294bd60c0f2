#pragma once

#include "analysis/count/huge_pages.h"

#include <cstddef>

namespace isletrix {

// One value per pixel, row-major: the working form of a micrograph while it
// is prepared for its level.
struct FloatPlane {
    int width = 0;
    int height = 0;
    BigVector<float> values; // uninitialised when made: every step writes all of it

    FloatPlane() = default;
    FloatPlane(int w, int h) : width(w), height(h), values(std::size_t(w) * std::size_t(h)) {}
    std::size_t area() const { return values.size(); }
    float* row(int y) { return values.data() + std::size_t(y) * std::size_t(width); }
    const float* row(int y) const { return values.data() + std::size_t(y) * std::size_t(width); }
};

// Where a plane that is part of a picture lies in it: its first pixel, and
// the picture's size (0: the plane is the whole picture).
struct PlaneOrigin {
    int x = 0;
    int y = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

} // namespace isletrix
