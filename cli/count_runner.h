#pragma once

#include "count_options.h"

#include <cstdint>
#include <iosfwd>

namespace isletrix::cli {

// Reads, frames, merges lines, counts and optionally saves one picture.
// Throws isletrix::BmpError (or std::runtime_error) naming the file at fault.
std::int64_t countPicture(const SingleCount& request);

// Counts each picture and writes 'file,cells' rows to out; a picture that
// fails gets its error on err and no row. Returns whether all succeeded.
bool countAsCsv(const CsvCount& request, std::ostream& out, std::ostream& err, bool showProgress);

// A CSV field, quoted when it holds a comma, quote or line break.
std::string csvField(const std::string& text);

} // namespace isletrix::cli
