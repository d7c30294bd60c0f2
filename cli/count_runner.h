#pragma once

#include "count_options.h"

#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>

namespace isletrix::cli {

// Memory ran out on a file: what() is "FILE: not enough memory". The text is
// kept inline, as memory may be too short for a string.
class NotEnoughMemory : public std::bad_alloc {
public:
    explicit NotEnoughMemory(const std::string& file) noexcept;
    const char* what() const noexcept override { return message_; }

private:
    char message_[4096 + 32];
};

// Reads, frames, merges lines, counts and optionally saves one picture.
// Throws an isletrix::FileError (or std::runtime_error) naming the file at
// fault, NotEnoughMemory naming the file in hand when memory runs out. A save
// stopped by SIGINT or SIGTERM throws isletrix::SaveError with the signal;
// outside the save those signals keep their usual effect.
std::int64_t countPicture(const SingleCount& request);

// Counts each picture and writes 'file,cells' rows to out; a picture that
// fails gets its error on err and no row. Returns whether all succeeded.
bool countAsCsv(const CsvCount& request, std::ostream& out, std::ostream& err, bool showProgress);

// A CSV field, quoted when it holds a comma, quote or line break.
std::string csvField(const std::string& text);

} // namespace isletrix::cli
