/*
 * Runs one whole count on a source already read, and derives the colouring and the table columns
 * from its result. countSource prepares the picture, labels it and applies the filter, and its
 * ArrayCount then holds the picture, labels and table behind shared pointers. The other two
 * functions read those without changing them, so they can be called repeatedly.
 */
#include "array_count.h"

#include "analysis/count_work.h"
#include "analysis/measure/measure_cells.h"

namespace isletrix::python {

ArrayCount countSource(CountSource source, std::optional<Picture> lines, const cli::SingleCount& options)
{
    std::optional<SplitChoice> split;
    if (options.split)
        split = SplitChoice{options.splitSeeds, options.smallestCell};
    // Comes before the labelling, because labelCells must see the picture with the lines and the
    // split already applied.
    prepareCountWork(source.picture, lines, split, source.sizes, source.brightness.get());

    ArrayCount count;
    count.level = source.level;
    count.sizes = source.sizes;
    count.filter = countFilter(options.filter, source.sizes);
    // Huge pages and no clearing beforehand: the labelling writes every entry.
    auto labels = std::make_shared<BigVector<std::uint32_t>>(source.picture.area());
    // One pass gives both results: the labels are written into the buffer and the measurements
    // come back as the table.
    auto table = std::make_shared<const CellTable>(labelCells(source.picture, labels->data(), source.intensity));
    count.kept = keptCells(*table, count.filter);
    count.leftOut = table->size() - count.kept;
    count.labels = std::move(labels);
    count.table = std::move(table);
    // The picture is moved away last, since the area and the labelling above still read it.
    count.work = std::make_shared<const Picture>(std::move(source.picture));
    return count;
}

Picture colouredCells(const ArrayCount& count, std::uint64_t seed)
{
    // Painting on a copy leaves the shared picture uncoloured for the next call.
    Picture painted = *count.work;
    paintFilteredCells(painted, *count.labels, *count.table, count.filter, FillColorSource(seed));
    return painted;
}

TableColumns keptColumns(const CellTable& table, const CellFilter& filter, std::int64_t kept)
{
    TableColumns columns;
    columns.hasIntensity = table.hasIntensity();
    // Used just to reserve memory, so it must not be negative; the filter below decides which rows
    // are written.
    const auto rows = std::size_t(kept);
    for (auto* column : {&columns.cell, &columns.area, &columns.xMin, &columns.yMin, &columns.xMax, &columns.yMax,
                         &columns.perimeter})
        column->reserve(rows);
    columns.centroidX.reserve(rows);
    columns.centroidY.reserve(rows);
    columns.touchesFrame.reserve(rows);
    if (columns.hasIntensity) {
        columns.mean.reserve(rows);
        columns.min.reserve(rows);
        columns.max.reserve(rows);
    }
    table.forEach([&](const CellRecord& cell) {
        // Numbers are copied, not closed up: of cells 1, 2 and 3 with 2 filtered out, the column
        // holds 1 and 3, which still match the labels.
        if (!filter.keeps(cell))
            return;
        columns.cell.push_back(cell.number);
        columns.area.push_back(cell.area);
        columns.centroidX.push_back(cell.centroidX);
        columns.centroidY.push_back(cell.centroidY);
        columns.xMin.push_back(cell.xMin);
        columns.yMin.push_back(cell.yMin);
        columns.xMax.push_back(cell.xMax);
        columns.yMax.push_back(cell.yMax);
        columns.perimeter.push_back(cell.perimeter);
        columns.touchesFrame.push_back(cell.touchesFrame);
        if (columns.hasIntensity) {
            columns.mean.push_back(cell.meanIntensity);
            columns.min.push_back(cell.minIntensity);
            columns.max.push_back(cell.maxIntensity);
        }
    });
    return columns;
}

} // namespace isletrix::python
