#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/recipe/cell_rule.h"

#include <optional>

namespace isletrix {

// The filter a count applies: the user's, and under a recipe its size
// filter too.
inline CellFilter countFilter(const CellFilter& chosen, const std::optional<CellSizes>& sizes)
{
    return sizes ? bothFilters(chosen, sizes->sizeFilter()) : chosen;
}

} // namespace isletrix
