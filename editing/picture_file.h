#pragma once

#include "analysis/picture.h"

#include <string>

namespace isletrix {

// Whether the name ends in ".bmp", in any letter case.
bool hasBmpExtension(const std::string& path);

// Whether the name ends in ".png", in any letter case: Save writes PNG then.
bool hasPngExtension(const std::string& path);

// The path with ".bmp" added when its file name has no extension.
std::string withBmpExtension(const std::string& path);

// Writes the picture as PNG for a name ending in ".png", else as a 24-bit
// BMP, through a temporary file that replaces the target only once
// complete, so a failed save leaves an existing file as it was. Throws
// std::runtime_error naming the file and the reason.
void savePictureFile(const Picture& picture, const std::string& path);

} // namespace isletrix
