#pragma once

#include "analysis/count/huge_pages.h"
#include "analysis/picture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace isletrix {

// One bit per pixel, set while the pixel is CellColor: the count reads and
// clears these instead of comparing pixels, 64 at a time. Rows are padded to
// whole words with clear bits.
class WhiteBits {
public:
    explicit WhiteBits(const Picture& picture);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t wordsPerRow() const { return words_; }

    std::uint64_t* row(int y) { return bits_.data() + std::size_t(y) * words_; }
    const std::uint64_t* row(int y) const { return bits_.data() + std::size_t(y) * words_; }

    bool test(int x, int y) const { return (row(y)[x >> 6] >> (x & 63)) & 1; }
    // Whether any pixel is CellColor.
    bool any() const;

private:
    void readRows(const Picture& picture, int top, int bottom);

    int width_;
    int height_;
    std::size_t words_;
    BigVector<std::uint64_t> bits_;
};

} // namespace isletrix
