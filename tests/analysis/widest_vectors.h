#pragma once

#include "analysis/vector_isa.h"

namespace isletrix {

// Runs the code for narrower vectors (or none) while in scope, whatever the
// processor offers: the plain paths run on processors the tests are not run on.
class WidestVectors {
public:
    explicit WidestVectors(VectorIsa isa) { limitVectorIsa(isa); }
    ~WidestVectors() { limitVectorIsa(VectorIsa::Avx512); }
    WidestVectors(const WidestVectors&) = delete;
    WidestVectors& operator=(const WidestVectors&) = delete;
};

inline constexpr VectorIsa EveryVectorIsa[] = {VectorIsa::Avx512, VectorIsa::Avx2, VectorIsa::Plain};

} // namespace isletrix
