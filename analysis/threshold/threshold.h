#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/recipe/recipe_settings.h"
#include "analysis/stain/stain_separation.h"
#include "analysis/threshold/threshold_methods.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace isletrix {

// Which side of the level the cells are on.
enum class CellTone {
    Bright, // intensity above the level
    Dark,   // intensity at or below the level
};

// What a pixel's intensity is read from. On a grey raster every choice reads
// the grey sample.
enum class Intensity { Luma, Red, Green, Blue };

// How a micrograph becomes a picture to count: cells white, the rest black.
struct ThresholdRule {
    CellTone cells = CellTone::Bright;
    Intensity intensity = Intensity::Luma;
    std::optional<std::uint32_t> level; // none: the method's level of the picture
    ThresholdMethod method = ThresholdMethod::Auto;
    double factor = 1; // multiplies an automatic level
    // A micrograph recipe driven by the cell diameter; none: the level
    // applies to the samples as they are.
    std::optional<MicrographRecipe> recipe;
    // Brightfield: the intensity is this stain's amount, separated from
    // the colours, and `intensity` is not looked at.
    std::optional<Stain> stain;
    friend bool operator==(const ThresholdRule&, const ThresholdRule&) = default;
};

// 0.299 R + 0.587 G + 0.114 B rounded to the nearest whole number, halves up.
// The weights are whole thousandths, so the weighted sum is exact in integers
// and at 16 bits stays below 1000 * 65535 + 500, far inside 32 bits. The
// weights add up to 1000: the luma of grey is that grey, and never exceeds
// the channels' maximum.
constexpr std::uint32_t luma(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

// The sample an intensity reads in each pixel: 0 on grey, the channel's
// index on RGB, and -1 for luma, which reads all three.
int intensityChannel(const Raster& raster, Intensity intensity);

// The intensity of every pixel counted by value: 2^bits bins, bin v the
// number of pixels of intensity v. Samples above the raster's maximum count
// as the maximum.
std::vector<std::uint64_t> intensityHistogram(const Raster& raster, Intensity intensity);

// Otsu's level: the lowest t of greatest between-class variance, class 0 the
// values <= t and class 1 those above. Ties are found exactly (integer
// arithmetic). With no pixels the level is 0; with a single value present it
// is that value, so bright cells are none and dark cells are all. Between
// two values present it is the lower one.
std::uint32_t otsuLevel(const std::vector<std::uint64_t>& histogram);

// The rule's level for this raster: its own level, or its method's level of
// the chosen intensity times its factor (rounded down, at most the maximum
// sample). The recipe is not looked at: see analysis/recipe/cell_rule.h.
std::uint32_t thresholdLevel(const Raster& raster, const ThresholdRule& rule);

// The same of a histogram as intensityHistogram makes it, of samples at most
// maxSample: a picture read in parts sums its parts' histograms.
std::uint32_t thresholdLevel(const std::vector<std::uint64_t>& histogram, std::uint32_t maxSample,
                             const ThresholdRule& rule);

// The raster with its cells white (0xFFFFFF) and everything else black, by
// the rule's tone and intensity at `level` (the rule's own level is not
// looked at: pass thresholdLevel()). A level at or above the maximum sample
// makes no bright cells and only dark ones.
Picture thresholdPicture(const Raster& raster, const ThresholdRule& rule, std::uint32_t level);

// The same drawn into `out`, which takes the raster's size: a preview that
// re-applies as the level moves reuses its picture instead of allocating.
void thresholdPicture(const Raster& raster, const ThresholdRule& rule, std::uint32_t level, Picture& out);

// The raster as the count sees it without a threshold (pure white is a
// cell). 8-bit samples stay as they are; narrower ones are widened so that
// their maximum reads 255; wider ones keep their top 8 bits, except that only
// the maximum itself reads 255 (the others at most 254), so a near-white
// 16-bit pixel is never counted as white. Grey becomes R = G = B.
Picture toPicture(const Raster& raster);

// The same drawn into `out`, which takes the raster's size: tiles counted one
// after another reuse one picture.
void toPicture(const Raster& raster, Picture& out);

// The raster as the window shows it: deeper than 8 bits, stretched from the
// darkest to the brightest sample present (over all channels) to 0..255; a
// flat picture, and 8 bits and fewer, as toPicture().
Picture toDisplayPicture(const Raster& raster);

} // namespace isletrix
