#pragma once

#include "analysis/color.h"
#include "analysis/fill_colors.h"

#include <cstddef>
#include <cstdint>

namespace isletrix {

// nextRank holds this many entries past the last column: the painting reads
// and writes whole vectors of columns.
inline constexpr std::size_t LoneRankSlack = 16;

// Paints the lone pixels of one row, each a cell of its own, and moves on
// past the row's first pixels. `lone` and `firsts` are the row's bits (a
// lone pixel is also a first pixel; bits past the last column clear), words
// of 64 pixels each. nextRank[x] is the rank in scan order of the next cell
// whose first pixel lies in column x at or below this row: a lone pixel takes
// the colour `colors` would draw after that many draws, and every first
// pixel adds one to its column's entry.
void paintLonePixels(Color* row, const std::uint64_t* lone, const std::uint64_t* firsts, std::size_t words,
                     const FillColorSource& colors, std::uint32_t* nextRank);

// The same with each lone pixel's cell number (its rank plus one) in place of
// its colour.
void numberLonePixels(std::uint32_t* row, const std::uint64_t* lone, const std::uint64_t* firsts, std::size_t words,
                      std::uint32_t* nextRank);

} // namespace isletrix
