#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/measure/intensity_plane.h"
#include "analysis/picture.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// The plain way: fills every cell from its first pixel in scan order and
// adds up its measurements on the way. Works on any picture, framed or not
// (white pixels in row 0 or column 0 belong to the cells they touch but
// never start one); labels, when given, takes each pixel's cell number.
std::vector<CellRecord> measureCellsByFlood(const Picture& work, const IntensityPlane* intensity,
                                            std::vector<std::uint32_t>* labels);

} // namespace isletrix
