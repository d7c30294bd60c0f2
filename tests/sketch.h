#pragma once

#include "analysis/picture.h"

#include <string>
#include <vector>

namespace isletrix {

// A small picture drawn as text, one string per row: '.' white, '#' black,
// 'n' near-white 0xFEFFFF, 'r' red, any other character a grey border.
inline Picture fromSketch(const std::vector<std::string>& rows)
{
    Picture p(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const char c = rows[std::size_t(y)][std::size_t(x)];
            p.setPixel(x, y,
                       c == '.'   ? White
                       : c == '#' ? Black
                       : c == 'n' ? 0xFEFFFF
                       : c == 'r' ? rgb(255, 0, 0)
                                  : rgb(128, 128, 128));
        }
    return p;
}

} // namespace isletrix
