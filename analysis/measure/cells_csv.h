#pragma once

#include "analysis/measure/cell_table.h"

#include <iosfwd>
#include <string>

namespace isletrix {

// The table of cells as CSV: a header row, then one kept cell a row in number
// order; '.' decimals, nothing quoted (no field can hold a comma). The
// intensity columns come only when the table has intensities.
void writeCellsCsv(std::ostream& out, const CellTable& table, const CellFilter& filter = {});

// The same into a file, saved as every picture is (see FileSave): a failure
// leaves any old file whole. Throws SaveError.
void writeCellsCsvFile(const CellTable& table, const CellFilter& filter, const std::string& path);

std::string cellsCsvHeader(bool intensity);
std::string cellsCsvRow(const CellRecord& cell, bool intensity);

// The summary's columns, for a row per picture: header and values.
std::string summaryCsvHeader();
std::string summaryCsvFields(const CellSummary& summary);

} // namespace isletrix
