#pragma once

#include "analysis/files/file_error.h"
#include "analysis/picture.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace isletrix {

// A BMP file that cannot be read, or a picture that cannot be encoded.
class BmpError : public FileError {
public:
    using FileError::FileError;
};

// Reads a BMP file strictly: every supported variant is decoded to exact
// 0x00BBGGRR colours (channels under 8 bits widened so their maximum is 255),
// anything truncated, malformed or unsupported throws BmpError.
Picture readBmpFile(const std::string& path);

// Decodes BMP bytes; `name` is used in error messages.
Picture decodeBmp(std::span<const std::uint8_t> bytes, const std::string& name);

// Encodes as a 24-bit bottom-up uncompressed BMP.
std::vector<std::uint8_t> encodeBmp(const Picture& picture);

// Writes encodeBmp(picture) to path through FileSave: an existing file keeps
// its identity and, unless it must be rewritten in place, stays untouched when
// the write fails. Throws BmpError for a picture that cannot be encoded,
// SaveError (a FileError too) for a file that cannot be written.
void writeBmpFile(const Picture& picture, const std::string& path);

} // namespace isletrix
