#pragma once

#include "analysis/fill_colors.h"
#include "analysis/picture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace isletrix {

// The largest picture area the window counts (800 x 600).
inline constexpr std::int64_t AreaLimit = 480000;

inline constexpr std::string_view QuantityText = "Quantity of cells is ";
inline constexpr std::string_view TooBigText = "Extention of picture is to big";

// True when width x height is over AreaLimit; exactly AreaLimit is accepted.
bool exceedsAreaLimit(std::int64_t width, std::int64_t height);

// "Quantity of cells is N".
std::string resultText(std::int64_t cellCount);

// Whether the display follows the count after this cell: each of the first
// 50 cells, then every hundredth.
constexpr bool isProgressCell(std::int64_t cellCount)
{
    return cellCount <= 50 || cellCount % 100 == 0;
}

// The blank lines picture of a w x h picture: white inside, black frame.
Picture blankLines(int width, int height);

// Closes the work picture with a black frame (0, 0, w, h): its pen becomes
// black and its brush clear, so the inside keeps its colours.
void frameWorkPicture(Picture& work, int w, int h);

// Copies every black pixel of the lines into the work picture. Pixels already
// black are left alone, and lines are not read there; outside the lines
// picture nothing is black.
void mergeLines(Picture& work, const Picture& lines);

// The frame with the lines picture's size, then the merge.
void prepareWorkPicture(Picture& work, const Picture& lines);

// The work picture as it stands after a progress cell, made up only when
// asked for: a count whose callback never looks at it runs at full speed.
class ProgressView {
public:
    // Cells 1..cellCount coloured, the later ones still white. Valid until
    // the callback returns.
    virtual const Picture& picture() const = 0;

protected:
    ~ProgressView() = default;
};

// Called after each progress cell, on the calling thread.
using ProgressCallback = std::function<void(std::int64_t cellCount, const ProgressView& view)>;

// The progress cell after this one.
constexpr std::int64_t nextProgressCell(std::int64_t cellCount)
{
    return cellCount < 50 ? cellCount + 1 : (cellCount / 100 + 1) * 100;
}

// Below this width a row's bits, padded to a 64-bit word, would cost the
// labelling's tables up to 64 bits a pixel; below this height its tables
// per column (a rank word per block of 64 rows, counters) would. Such
// pictures take a plain count whose tables follow the pixels; the other
// shapes keep the labelling within one and a half times the picture.
inline constexpr int NarrowWidth = 32;
inline constexpr int ShortHeight = 64;

// Scans the work picture column by column (x from 1, and y from 1 within
// each column), gives every white region it meets the next colour of
// `colors`, and returns the number of regions (CellCount).
std::int64_t scanCells(Picture& work, FillColorSource& colors,
                       const ProgressCallback& progress = {});

// The number scanCells would return for this picture, without colouring
// anything: the labelling count where it applies, else the plain count on a
// copy.
std::int64_t countCellsOnly(const Picture& work);

} // namespace isletrix
