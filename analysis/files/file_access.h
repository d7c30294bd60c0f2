#pragma once

// Small file helpers shared by the picture readers.

#include <cstdint>
#include <string>
#include <vector>

namespace isletrix {

// Throws FileError unless path names a regular file: a folder, a fifo or a
// device is refused by kind before anything opens it (opening a fifo would
// block).
void requireRegularFile(const std::string& path);

// The whole content of a regular file; FileError if it cannot be read or
// holds more than maxBytes.
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::uint64_t maxBytes);

// Up to `count` leading bytes of a regular file (fewer if it is shorter).
std::vector<std::uint8_t> readFileHead(const std::string& path, std::size_t count);

} // namespace isletrix
