#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace isletrix {

// The global automatic threshold methods image analysts know from ImageJ's
// Auto Threshold list and scikit-image.
// Auto is the level the user leaves to Isletrix: Otsu's on a picture as it
// is; under a micrograph recipe, the recipe's own (see
// analysis/recipe/cell_rule.h). It is not one of the listed methods.
enum class ThresholdMethod { Otsu, Li, Triangle, IsoData, Mean, Minimum, Yen, Huang, Intermodes, Moments,
                             Percentile, MaxEntropy, RenyiEntropy, Shanbhag, MinError, Auto };

// Lower-case names as the command line takes them: "otsu", "li", "triangle", "isodata", "mean", "minimum",
// "yen", "huang", "intermodes", "moments", "percentile", "maxentropy", "renyientropy", "shanbhag", "minerror";
// and "auto".
const char* thresholdMethodName(ThresholdMethod method);
std::optional<ThresholdMethod> thresholdMethodNamed(std::string_view name);

// Every method in the order above (for menus and help).
std::span<const ThresholdMethod> thresholdMethods();

// The method's level on a histogram (bin v = number of pixels of value v, as
// intensityHistogram() in threshold.h gives: 2^bits bins). Cells are the values ABOVE the level
// (class 0 = values <= level), the same convention as otsuLevel().
//
// Otsu (and Auto) is otsuLevel() itself, at full depth. The others give the level
// scikit-image (li, triangle, isodata, mean, minimum, yen) or ImageJ (the
// rest) gives on the same picture:
//  * up to 256 bins, on the bins as they are (an 8-bit picture);
//  * deeper, as ImageJ does with 16-bit pictures: the values from the lowest
//    to the highest present are binned into 256, the method runs there, and
//    the level is mapped back so that the values above it are the ones ImageJ
//    selects.
// With no pixels the level is 0; with a single value present it is that
// value (no bright cells), whatever the method. A method that finds no level
// (Minimum and Intermodes when smoothing never leaves two peaks, MinError
// when it does not settle) gives Otsu's level instead. The level is always
// in [0, bins - 1].
std::uint32_t methodLevel(ThresholdMethod method, const std::vector<std::uint64_t>& histogram);

} // namespace isletrix
