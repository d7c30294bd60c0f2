#pragma once

#include "analysis/picture.h"

#include <string_view>

namespace isletrix::bench {

enum class Pattern { AllWhite, Checkerboard, Noise45, Snake, Blobs };

std::string_view patternName(Pattern pattern);

// A w x h picture of the pattern, the same for the same arguments. The
// outermost pixels are left to the count's frame.
Picture makePicture(Pattern pattern, int width, int height);

} // namespace isletrix::bench
