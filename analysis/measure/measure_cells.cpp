#include "analysis/measure/measure_cells.h"

#include "analysis/count/cell_labels.h"
#include "analysis/count/row_halves.h"
#include "analysis/count/white_bits.h"
#include "analysis/measure/flood_measure.h"
#include "analysis/measure/label_measure.h"

#include <algorithm>
#include <exception>
#include <atomic>
#include <optional>
#include <thread>

namespace isletrix {

namespace {

// Whether the count labels this picture (rather than filling it) when
// nothing watches its progress.
bool labelsWhole(const Picture& work)
{
    return work.width() >= NarrowWidth && work.height() >= ShortHeight;
}

// Repaints one painted cell, found through the white pixels it was made of:
// from its first pixel to every white pixel joined to it not yet in `color`.
void repaintCell(Picture& work, const WhiteBits& white, int x, int y, Color color, std::vector<Point>& pending)
{
    if (work.pixel(x, y) == color)
        return;
    work.setPixel(x, y, color);
    pending.push_back(Point{x, y});
    while (!pending.empty()) {
        const Point p = pending.back();
        pending.pop_back();
        const Point around[] = {{p.X - 1, p.Y}, {p.X + 1, p.Y}, {p.X, p.Y - 1}, {p.X, p.Y + 1}};
        for (const Point q : around) {
            if (work.contains(q.X, q.Y) && white.test(q.X, q.Y) && work.pixel(q.X, q.Y) != color) {
                work.setPixel(q.X, q.Y, color);
                pending.push_back(q);
            }
        }
    }
}

// After a count that painted every cell its drawn colour: the cells the
// filter leaves out turn grey, and a kept cell drawn grey takes the stand-in.
void applyFilter(Picture& work, const WhiteBits& white, const CellTable& table, const CellFilter& filter,
                 const FillColorSource& colors)
{
    std::vector<Point> pending;
    table.forEach([&](const CellRecord& cell) {
        const Color drawn = colors.ahead(std::uint64_t(cell.number - 1));
        const Color wanted = filteredCellColor(filter.keeps(cell), drawn);
        if (wanted != drawn)
            repaintCell(work, white, cell.xMin, cell.firstY, wanted, pending);
    });
}

// Runs `aside` on another thread while this one runs `here`; should the
// other thread not have started `aside` by the time `here` is done (a busy
// machine), this thread runs it rather than wait. An exception from either
// comes out here, once both are done.
template <class Aside, class Here>
void runBeside(Aside aside, Here here)
{
    std::atomic<bool> claimed{false};
    std::exception_ptr asideError;
    std::thread other([&] {
        if (claimed.exchange(true))
            return;
        try {
            aside();
        } catch (...) {
            asideError = std::current_exception();
        }
    });
    try {
        here();
        if (!claimed.exchange(true))
            aside();
    } catch (...) {
        claimed = true;
        other.join();
        throw;
    }
    other.join();
    if (asideError)
        std::rethrow_exception(asideError);
}

// The measuring goes on beside the labelling's own work, which apart from
// the painting of big pictures keeps one core alone busy: the cells are
// numbered while the labelling ranks them (both only read the runs), and
// summed while it paints (the sums read only rows and runs, which the
// painting leaves alone).
template <class Paint>
void measureBesidePainting(CellLabels& labels, LabelMeasurer& measurer, const IntensityPlane* intensity, Paint paint)
{
    // With fewer runs a thread costs more than the measuring it would hide.
    constexpr std::size_t MeasuringThreadRuns = std::size_t(1) << 13;
    if (labels.runCount() < MeasuringThreadRuns) {
        measurer.numberCells(labels, intensity != nullptr);
        labels.rankCells();
        measurer.sumCells(labels, intensity);
        paint();
        return;
    }
    // Numbering beside the ranking pays for a second thread only on many runs.
    constexpr std::size_t NumberingThreadRuns = std::size_t(1) << 17;
    if (labels.runCount() < NumberingThreadRuns) {
        measurer.numberCells(labels, intensity != nullptr);
        labels.rankCells();
    } else {
        runBeside([&] { labels.rankCells(); }, [&] { measurer.numberCells(labels, intensity != nullptr); });
    }
    runBeside([&] { measurer.sumCells(labels, intensity); }, paint);
}

} // namespace

CellTable measureCells(const Picture& work, std::shared_ptr<const IntensityPlane> intensity)
{
    if (labelsWhole(work)) {
        const WhiteBits white(work);
        if (CellLabels::applies(white)) {
            CellLabels labels(white);
            LabelMeasurer measurer;
            measurer.numberCells(labels, intensity != nullptr);
            measurer.sumCells(labels, intensity.get());
            return measurer.table(labels, std::move(intensity));
        }
    }
    std::vector<CellRecord> cells = measureCellsByFlood(work, intensity.get(), nullptr);
    return CellTable(work.width(), work.height(), std::move(cells), std::move(intensity));
}

CellTable labelCells(const Picture& work, std::vector<std::uint32_t>& labels,
                     std::shared_ptr<const IntensityPlane> intensity)
{
    labels.resize(work.area());
    return labelCells(work, labels.data(), std::move(intensity));
}

CellTable labelCells(const Picture& work, std::uint32_t* labels, std::shared_ptr<const IntensityPlane> intensity)
{
    // Numbered from one labelling as the count paints from it, where it
    // applies: the fill costs several times more on big pictures.
    if (labelsWhole(work)) {
        const WhiteBits white(work);
        if (CellLabels::applies(white)) {
            CellLabels cells(white, CellLabels::Stage::Labelled);
            LabelMeasurer measurer;
            measureBesidePainting(cells, measurer, intensity.get(), [&] { cells.number(labels); });
            return measurer.table(cells, std::move(intensity));
        }
    }
    std::vector<std::uint32_t> filled;
    std::vector<CellRecord> cells = measureCellsByFlood(work, intensity.get(), &filled);
    std::copy(filled.begin(), filled.end(), labels);
    return CellTable(work.width(), work.height(), std::move(cells), std::move(intensity));
}

MeasuredCount scanAndMeasureCells(Picture& work, FillColorSource& colors, const MeasureOptions& options,
                                  const ProgressCallback& progress)
{
    const FillColorSource before = colors;
    MeasuredCount result;
    // Measured and painted from one labelling, when nothing watches the
    // progress; else measured first, from the white pixels the count then
    // paints.
    std::optional<WhiteBits> white;
    if (!progress && labelsWhole(work)) {
        white.emplace(work);
        if (CellLabels::applies(*white)) {
            CellLabels labels(*white, CellLabels::Stage::Labelled);
            LabelMeasurer measurer;
            measureBesidePainting(labels, measurer, options.intensity.get(), [&] { labels.paint(work, colors); });
            colors.skip(std::uint64_t(labels.cellCount()));
            result.table = measurer.table(labels, options.intensity);
        } else {
            white.reset();
        }
    }
    if (!white) {
        result.table = measureCells(work, options.intensity);
        if (options.filter.active())
            white.emplace(work);
        scanCells(work, colors, progress);
    }
    if (options.filter.active())
        applyFilter(work, *white, result.table, options.filter, before);
    result.kept = keptCells(result.table, options.filter);
    return result;
}

void paintFilteredCells(Picture& work, std::span<const std::uint32_t> labels, const CellTable& table,
                        const CellFilter& filter, const FillColorSource& colors)
{
    paintLabelledCells(work, labels, filteredCellColors(table, filter, colors));
}

std::vector<Color> filteredCellColors(const CellTable& table, const CellFilter& filter, const FillColorSource& colors)
{
    std::vector<Color> paint(std::size_t(table.size()) + 1, 0);
    table.forEach([&](const CellRecord& cell) {
        paint[std::size_t(cell.number)]
            = filteredCellColor(filter.keeps(cell), colors.ahead(std::uint64_t(cell.number - 1)));
    });
    return paint;
}

void paintLabelledCells(Picture& work, std::span<const std::uint32_t> labels, const std::vector<Color>& cellColors)
{
    Color* pixels = work.data();
    const std::size_t area = std::min(work.area(), labels.size());
    for (std::size_t i = 0; i < area; ++i)
        if (labels[i] != 0 && labels[i] < cellColors.size())
            pixels[i] = cellColors[labels[i]];
}

} // namespace isletrix
