#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/threshold/threshold.h"

#include <cstddef>
#include <cstdint>

namespace isletrix {

// Rows of opaque 0xAARRGGBB pixels to show the preview in, or none.
struct PreviewImage {
    std::uint32_t* bits = nullptr;
    std::size_t pixelsPerRow = 0;
};

// The part of the lines picture that may hold lines besides its frame:
// [left, right) x [top, bottom).
struct LinesArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What Search will count under this threshold, before colouring: the cells
// white and the rest black, framed, with the user's lines merged in (only
// `drawn` is read for them). `out` is reused when it already has the right
// size, and `image` (of out's size) receives the same pixels in the same
// pass.
void makeThresholdPreview(const Raster& samples, const ThresholdRule& rule, std::uint32_t level,
                          const Picture& lines, LinesArea drawn, Picture& out, PreviewImage image = {});

// The same under a recipe, from the prepared micrograph at `level`: its cell
// mask (holes filled), framed, the lines merged in, and the regions its size
// filter leaves out painted DroppedGrey.
void makeRecipePreview(const PreparedMicrograph& prepared, std::uint32_t level, const Picture& lines,
                       LinesArea drawn, Picture& out, PreviewImage image = {});

} // namespace isletrix
