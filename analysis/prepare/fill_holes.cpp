#include "analysis/prepare/fill_holes.h"

#include <vector>

namespace isletrix {

void fillHoles(Picture& mask, std::int64_t maxArea)
{
    const int w = mask.width(), h = mask.height();
    if (w < 3 || h < 3)
        return;
    // 0: white, 1: not yet reached, 2: reached from the edge, 3: a hole seen.
    std::vector<std::uint8_t> state(mask.area());
    const Color* pixels = mask.data();
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = pixels[i] == CellColor ? 0 : 1;
    std::vector<std::uint32_t> stack;
    const auto flood = [&](std::uint32_t start, std::uint8_t mark, std::vector<std::uint32_t>* members) {
        state[start] = mark;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::uint32_t p = stack.back();
            stack.pop_back();
            if (members)
                members->push_back(p);
            const int x = int(p % std::uint32_t(w)), y = int(p / std::uint32_t(w));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const std::uint32_t q = std::uint32_t(ny) * std::uint32_t(w) + std::uint32_t(nx);
                    if (state[q] == 1) {
                        state[q] = mark;
                        stack.push_back(q);
                    }
                }
        }
    };
    for (int x = 0; x < w; ++x)
        for (const int y : {0, h - 1})
            if (state[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 1)
                flood(std::uint32_t(y) * std::uint32_t(w) + std::uint32_t(x), 2, nullptr);
    for (int y = 0; y < h; ++y)
        for (const int x : {0, w - 1})
            if (state[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 1)
                flood(std::uint32_t(y) * std::uint32_t(w) + std::uint32_t(x), 2, nullptr);
    std::vector<std::uint32_t> hole;
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (state[i] != 1)
            continue;
        hole.clear();
        flood(std::uint32_t(i), 3, &hole);
        if (std::int64_t(hole.size()) <= maxArea)
            for (const std::uint32_t p : hole)
                mask.setPixel(int(p % std::uint32_t(w)), int(p / std::uint32_t(w)), CellColor);
    }
}

} // namespace isletrix
