#pragma once

#include "analysis/picture.h"

namespace isletrix {

// Squares of areas 1, 4, 9 and 16 inside, and a 2 x 3 cell by the frame
// (first in scan order), on a black picture, 40 x 30 unless asked.
inline Picture fiveCells(int width = 40, int height = 30)
{
    Picture p(width, height, Black);
    const auto square = [&](int left, int top, int w, int h) {
        for (int y = top; y < top + h; ++y)
            for (int x = left; x < left + w; ++x)
                p.setPixel(x, y, White);
    };
    square(1, 20, 2, 3);
    square(5, 5, 1, 1);
    square(10, 5, 2, 2);
    square(15, 5, 3, 3);
    square(22, 5, 4, 4);
    return p;
}

} // namespace isletrix
