#pragma once

#include "analysis/picture.h"
#include "analysis/threshold/threshold.h"

#include <optional>
#include <string>

namespace isletrix {

// The picture a count starts from, read from its file: with a threshold, the
// page's samples turned into white cells and black borders (an automatic
// level chosen on what was read); without one, the picture as it stands,
// pure white being a cell. BMP files without a threshold are read exactly
// as the BMP reader gives them. Throws FileError.
Picture readCountInput(const std::string& path, int page, const std::optional<ThresholdRule>& threshold);

} // namespace isletrix
