#include "analysis/measure/measure_cells.h"

#include "analysis/measure/flood_measure.h"

namespace isletrix {

CellTable measureCells(const Picture& work, std::shared_ptr<const IntensityPlane> intensity)
{
    std::vector<CellRecord> cells = measureCellsByFlood(work, intensity.get(), nullptr);
    return CellTable(work.width(), work.height(), std::move(cells), std::move(intensity));
}

CellTable labelCells(const Picture& work, std::vector<std::uint32_t>& labels,
                     std::shared_ptr<const IntensityPlane> intensity)
{
    std::vector<CellRecord> cells = measureCellsByFlood(work, intensity.get(), &labels);
    return CellTable(work.width(), work.height(), std::move(cells), std::move(intensity));
}

MeasuredCount scanAndMeasureCells(Picture& work, FillColorSource& colors, const MeasureOptions& options,
                                  const ProgressCallback& progress)
{
    const FillColorSource before = colors;
    MeasuredCount result;
    std::vector<std::uint32_t> labels;
    result.table = options.filter.active() ? labelCells(work, labels, options.intensity)
                                           : measureCells(work, options.intensity);
    scanCells(work, colors, progress);
    if (options.filter.active())
        paintFilteredCells(work, labels, result.table, options.filter, before);
    result.kept = 0;
    result.table.forEach([&](const CellRecord& cell) { result.kept += options.filter.keeps(cell) ? 1 : 0; });
    return result;
}

void paintFilteredCells(Picture& work, const std::vector<std::uint32_t>& labels, const CellTable& table,
                        const CellFilter& filter, const FillColorSource& colors)
{
    std::vector<Color> paint(std::size_t(table.size()) + 1, 0);
    table.forEach([&](const CellRecord& cell) {
        paint[std::size_t(cell.number)]
            = filter.keeps(cell) ? keptCellColor(colors.ahead(std::uint64_t(cell.number - 1))) : DroppedGrey;
    });
    Color* pixels = work.data();
    const std::size_t area = std::min(work.area(), labels.size());
    for (std::size_t i = 0; i < area; ++i)
        if (labels[i] != 0)
            pixels[i] = paint[labels[i]];
}

} // namespace isletrix
