#pragma once

#include "analysis/count/cell_count.h"
#include "analysis/fill_colors.h"
#include "analysis/measure/cell_table.h"
#include "analysis/picture.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace isletrix {

// Every function here takes the work picture as the count reads it (framed,
// lines merged): its pure white regions are the cells, numbered as the
// column-by-column scan meets them (x from 1, y from 1 within each column).

// Measures every cell without painting anything.
CellTable measureCells(const Picture& work, std::shared_ptr<const IntensityPlane> intensity = {});

// The same, with the picture of cell numbers: `labels` takes the picture's
// size, row-major, each cell pixel its cell's number, other pixels 0.
CellTable labelCells(const Picture& work, std::vector<std::uint32_t>& labels,
                     std::shared_ptr<const IntensityPlane> intensity = {});
// The same into memory of the caller's (the picture's area, every entry
// written).
CellTable labelCells(const Picture& work, std::uint32_t* labels, std::shared_ptr<const IntensityPlane> intensity = {});

struct MeasureOptions {
    CellFilter filter;
    std::shared_ptr<const IntensityPlane> intensity; // none: no intensities
};

struct MeasuredCount {
    std::int64_t kept = 0; // the cells the filter keeps: the count to report
    CellTable table;       // every cell, kept or not
};

// scanCells with the measurements: the same painting and colours, except that
// with an active filter a cell left out is painted DroppedGrey and a kept
// cell drawn in that grey takes DroppedGreyStandIn. `colors` moves on by
// every cell found, kept or not.
MeasuredCount scanAndMeasureCells(Picture& work, FillColorSource& colors, const MeasureOptions& options,
                                  const ProgressCallback& progress = {});

// Repaints every cell of a picture labelled by labelCells: kept cells in their
// drawn colour (cell n takes the n-th colour of `colors` as it stood before
// the count, through keptCellColor), the others DroppedGrey. Other pixels are
// left alone.
void paintFilteredCells(Picture& work, std::span<const std::uint32_t> labels, const CellTable& table,
                        const CellFilter& filter, const FillColorSource& colors);

// The colours paintFilteredCells paints, by cell number (entry 0 unused).
std::vector<Color> filteredCellColors(const CellTable& table, const CellFilter& filter, const FillColorSource& colors);

// Paints every labelled pixel in its cell's colour (by number); others are
// left alone.
void paintLabelledCells(Picture& work, std::span<const std::uint32_t> labels, const std::vector<Color>& cellColors);

} // namespace isletrix
