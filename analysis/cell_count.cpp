#include "cell_count.h"

#include "cell_seeds.h"
#include "region_fill.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace isletrix {

bool exceedsAreaLimit(std::int64_t width, std::int64_t height)
{
    return width * height > AreaLimit;
}

std::string resultText(std::int64_t cellCount)
{
    return std::string(QuantityText) + std::to_string(cellCount);
}

Picture blankLines(int width, int height)
{
    Picture lines(width, height, White);
    lines.frame(lines.width(), lines.height());
    return lines;
}

void frameWorkPicture(Picture& work, int w, int h)
{
    work.setPenColor(Black);
    work.setBrushStyle(BrushStyle::Clear);
    work.frame(w, h);
}

namespace {

// Blackens the pixels of out whose line pixel is black, touching only the
// groups of four that hold one, so a blank lines row costs a read.
void mergeLineRow(Color* out, const Color* line, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i black = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4) {
        const __m128i isBlack = _mm_cmpeq_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)), black);
        if (_mm_movemask_epi8(isBlack) != 0) {
            auto* o = reinterpret_cast<__m128i*>(out + x);
            _mm_storeu_si128(o, _mm_andnot_si128(isBlack, _mm_loadu_si128(o)));
        }
    }
#endif
    for (; x < width; ++x)
        if (line[x] == Black)
            out[x] = Black;
}

} // namespace

// Writing black over a black pixel changes nothing, so the merge only asks
// where the lines are black. Outside the lines picture nothing is black.
void mergeLines(Picture& work, const Picture& lines)
{
    const int width = std::min(work.width(), lines.width());
    const int height = std::min(work.height(), lines.height());
    for (int y = 0; y < height; ++y)
        mergeLineRow(work.row(y), lines.row(y), width);
}

void prepareWorkPicture(Picture& work, const Picture& lines)
{
    frameWorkPicture(work, lines.width(), lines.height());
    mergeLines(work, lines);
}

std::int64_t scanCells(Picture& work, FillColorSource& colors, const ProgressCallback& progress)
{
    WhiteBits white(work);
    const CellSeeds seeds(white);
    RegionFill fill;
    std::int64_t cellCount = 0;
    seeds.forEach([&](int x, int y, bool lone) {
        if (lone)
            work.row(y)[x] = colors.next();
        else if (white.test(x, y))
            fill.StartFill(work, white, {x, y}, colors.next());
        else
            return; // filled with an earlier cell
        ++cellCount;
        if (progress && isProgressCell(cellCount))
            progress(work, cellCount);
    });
    return cellCount;
}

} // namespace isletrix
