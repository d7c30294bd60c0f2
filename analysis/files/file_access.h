#pragma once

// Small file helpers shared by the picture readers.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace isletrix {

// What a file of this mode is when it is not a regular file, for messages:
// "a folder", "a named pipe", "a device", "a socket".
const char* fileKind(mode_t mode);

// Throws FileError "PATH: not a picture file (it is ...)" unless the mode is
// a regular file's: for a file opened since it was checked.
void requireRegularMode(const std::string& path, mode_t mode);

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
