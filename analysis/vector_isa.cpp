/*
 * Finds the processor's widest usable vector set once, then answers each query with the narrower
 * of that set and a process-wide limit that may change between queries.
 */
#include "analysis/vector_isa.h"

#include <algorithm>
#include <atomic>

namespace isletrix {

namespace {

VectorIsa offered()
{
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
        && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return VectorIsa::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return VectorIsa::Avx2;
#endif
    return VectorIsa::Plain;
}

std::atomic<VectorIsa> limit{VectorIsa::Avx512};

} // namespace

VectorIsa vectorIsa()
{
    static const VectorIsa widest = offered();
    // min relies on the enumerators running from narrowest to widest.
    return std::min(widest, limit.load(std::memory_order_relaxed));
}

void limitVectorIsa(VectorIsa widest)
{
    limit.store(widest, std::memory_order_relaxed);
}

} // namespace isletrix
