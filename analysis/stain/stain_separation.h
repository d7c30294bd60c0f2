#pragma once

#include "analysis/prepare/float_plane.h"
#include "analysis/raster.h"

#include <array>
#include <optional>
#include <string_view>

namespace isletrix {

// The stains of brightfield histology a count can be made on: nuclei in
// hematoxylin (H&E), cytoplasm in eosin, or the brown of DAB
// immunostaining.
enum class Stain { Hematoxylin, Eosin, Dab };

std::optional<Stain> stainNamed(std::string_view name); // "hematoxylin", "eosin", "dab"
const char* stainName(Stain stain);

// Each stain's colour as the optical density it adds to red, green and blue:
// the rows of Ruifrok and Johnston's matrix (hematoxylin, eosin, DAB), as
// scikit-image's rgb2hed and QuPath's defaults use them.
using StainMatrix = std::array<std::array<double, 3>, 3>;
const StainMatrix& ruifrokJohnstonStains();

// Colour deconvolution: per pixel the optical density of red, green and
// blue (-log of the sample over the maximum, at most that of 1e-6, over
// -log 1e-6), split into the three stains' amounts through the matrix's
// inverse, and the chosen stain's amount kept (none where negative). As
// scikit-image's rgb2hed, spread so that the most the stain can reach is
// 65535. Throws std::invalid_argument on a grey raster: a stain is told
// apart by its colour.
FloatPlane stainAmount(const Raster& raster, Stain stain, const StainMatrix& stains = ruifrokJohnstonStains());

// The same as 16-bit grey samples, rounded: what a threshold applies to.
Raster stainRaster(const Raster& raster, Stain stain, const StainMatrix& stains = ruifrokJohnstonStains());

// A stain's amounts are always 16 bits deep.
inline constexpr int StainBits = 16;

} // namespace isletrix
