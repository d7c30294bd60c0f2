#pragma once

namespace isletrix {

// The vector instruction sets the count has code for, narrowest first.
enum class VectorIsa {
    Plain,
    Avx2,
    Avx512, // F, DQ, BW and VL
};

// The widest set the processor offers, within the limit below. Code built
// for a wider set (with a target attribute) runs only where this says so.
VectorIsa vectorIsa();

// Caps what vectorIsa() reports, so that the narrower code paths can be run
// (and tested) on any processor.
void limitVectorIsa(VectorIsa widest);

} // namespace isletrix
