#include "analysis/count/cell_count.h"

#include "analysis/count/cell_labels.h"
#include "analysis/count/column_fill.h"
#include "analysis/count/narrow_fill.h"
#include "analysis/count/row_halves.h"

#include <algorithm>
#include <limits>
#include <optional>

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
    if (width <= 0 || height <= 0)
        return;
    forRowHalves(std::size_t(width) * std::size_t(height), height, height / 2, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            mergeLineRow(work.row(y), lines.row(y), width);
    });
}

void prepareWorkPicture(Picture& work, const Picture& lines)
{
    frameWorkPicture(work, lines.width(), lines.height());
    mergeLines(work, lines);
}

namespace {

// The picture after a given cell, brought there by a column-by-column fill
// the first time it is asked for and carried on from there.
class LazySnapshot final : public ProgressView {
public:
    LazySnapshot(Picture& work, const FillColorSource& colors) : work_(work), colors_(colors) {}

    void moveTo(std::int64_t cellCount) { cellCount_ = cellCount; }

    const Picture& picture() const override
    {
        if (!fill_)
            fill_.emplace(work_, colors_);
        fill_->fillUpTo(cellCount_);
        return work_;
    }

    // The fill, once a snapshot has been asked for.
    ColumnFill* fill() { return fill_ ? &*fill_ : nullptr; }

private:
    Picture& work_;
    FillColorSource colors_;
    std::int64_t cellCount_ = 0;
    mutable std::optional<ColumnFill> fill_;
};

// The picture as it stands: the plain count keeps it up to date.
class CurrentPicture final : public ProgressView {
public:
    explicit CurrentPicture(const Picture& work) : work_(work) {}
    const Picture& picture() const override { return work_; }

private:
    const Picture& work_;
};

// Carries the column-by-column count on to the end, calling progress from
// progress cell `from` on.
template <class Fill>
std::int64_t carryOn(Fill& fill, std::int64_t from, const Picture& work, FillColorSource& colors,
                     const ProgressCallback& progress)
{
    const CurrentPicture view(work);
    for (std::int64_t n = from; progress && fill.fillUpTo(n) == n; n = nextProgressCell(n))
        progress(n, view);
    const std::int64_t cellCount = fill.fillUpTo(std::numeric_limits<std::int64_t>::max());
    colors = fill.colors();
    return cellCount;
}


} // namespace

std::int64_t scanCells(Picture& work, FillColorSource& colors, const ProgressCallback& progress)
{
    if (work.width() < NarrowWidth) {
        NarrowFill fill(work, colors);
        return carryOn(fill, 1, work, colors, progress);
    }
    if (work.height() < ShortHeight) {
        ColumnFill fill(work, colors);
        return carryOn(fill, 1, work, colors, progress);
    }
    const WhiteBits white(work);
    if (!CellLabels::applies(white)) {
        ColumnFill fill(work, colors);
        return carryOn(fill, 1, work, colors, progress);
    }
    // A callback that looks at the picture after the first cell is taken to
    // look after every one (as the window does): the plain count, which
    // keeps the picture up to date, serves it best.
    LazySnapshot view(work, colors);
    std::int64_t n = 1;
    if (progress && white.any()) {
        view.moveTo(n);
        progress(n, view);
        if (ColumnFill* fill = view.fill())
            return carryOn(*fill, nextProgressCell(n), work, colors, progress);
        n = nextProgressCell(n);
    }
    CellLabels labels(white);
    const std::int64_t cellCount = labels.cellCount();
    for (; progress && n <= cellCount; n = nextProgressCell(n)) {
        view.moveTo(n);
        progress(n, view);
    }
    // Cells already filled for a snapshot are painted again in the same colour.
    labels.paint(work, colors);
    colors.skip(std::uint64_t(cellCount));
    return cellCount;
}

std::int64_t countCellsOnly(const Picture& work)
{
    if (work.width() >= NarrowWidth && work.height() >= ShortHeight) {
        const WhiteBits white(work);
        if (CellLabels::applies(white))
            return CellLabels(white).cellCount();
    }
    // The colours are thrown away: any seed counts the same.
    Picture copy = work;
    FillColorSource colors(0);
    return scanCells(copy, colors);
}

} // namespace isletrix
