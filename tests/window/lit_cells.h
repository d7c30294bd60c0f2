#pragma once

#include "analysis/picture.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// A small grey micrograph under uneven light: the background brightens from
// 30 at the top left to 134 at the bottom right, so that the cells on the
// left are darker than the background on the right and no single level
// finds them all. Round cells stand 80 above the light, one with a dark
// hole; a giant too wide for a cell of 10 to 30 pixels; and bright specks of
// 2 x 2 pixels.
struct LitCells {
    struct Disc {
        int x;
        int y;
        int radius;
    };
    static constexpr Disc Cells[] = {{25, 25, 7},  {60, 30, 10}, {100, 25, 7}, {135, 30, 10},
                                     {30, 85, 10}, {75, 90, 7},  {120, 90, 10}};
    static constexpr Disc Giant = {80, 58, 18};
    static constexpr Point Hole = {30, 85}; // in the cell there, radius 2
    static constexpr Point Specks[] = {{10, 60}, {45, 60}, {140, 60}, {95, 111}, {45, 6}};
    // The cells of each radius.
    static constexpr int Small = 3; // radius 7
    static constexpr int Large = 4; // radius 10

    static Picture picture()
    {
        Picture p(160, 120);
        const auto inside = [](const Disc& d, int x, int y) {
            return (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.radius * d.radius;
        };
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                int value = 30 + x / 2 + y / 5;
                bool raised = inside(Giant, x, y);
                for (const Disc& d : Cells)
                    raised |= inside(d, x, y);
                if (raised && !inside({Hole.X, Hole.Y, 2}, x, y))
                    value += 80;
                p.setPixel(x, y, rgb(std::uint8_t(value), std::uint8_t(value), std::uint8_t(value)));
            }
        for (const Point s : Specks)
            for (int y = s.Y; y < s.Y + 2; ++y)
                for (int x = s.X; x < s.X + 2; ++x)
                    p.setPixel(x, y, rgb(250, 250, 250));
        return p;
    }
};

} // namespace isletrix
