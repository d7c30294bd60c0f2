#include "analysis/count/lone_paint.h"

#include "analysis/count/counts_bits.h"
#include "analysis/vector_isa.h"

#include <bit>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ISLETRIX_WIDE_LONE_PAINT 1
#endif

namespace isletrix {

namespace {

// Each lone pixel of the row takes the value of the rank its column has
// reached; every first pixel moves its column on by one.
template <class Pixel, class RankValue>
[[gnu::always_inline]] inline void settleLonePixels(Pixel* row, const std::uint64_t* lone, const std::uint64_t* firsts,
                                                    std::size_t words, std::uint32_t* nextRank, RankValue value)
{
    for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = lone[w]; bits != 0; bits &= bits - 1) {
            const std::size_t x = w * 64 + std::size_t(std::countr_zero(bits));
            row[x] = value(nextRank[x]);
        }
        for (std::uint64_t bits = firsts[w]; bits != 0; bits &= bits - 1)
            ++nextRank[w * 64 + std::size_t(std::countr_zero(bits))];
    }
}

ISLETRIX_COUNTS_BITS void paintPlain(Color* row, const std::uint64_t* lone, const std::uint64_t* firsts,
                                     std::size_t words, const FillColorSource& colors, std::uint32_t* nextRank)
{
    settleLonePixels(row, lone, firsts, words, nextRank, [&](std::uint32_t rank) { return colors.ahead(rank); });
}

#if defined(ISLETRIX_WIDE_LONE_PAINT)
// GCC 12's AVX-512 headers start some results from a deliberately
// uninitialised value and then warn about it.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen columns at a time: the colours by hashing the ranks' counters side
// by side, a masked store that writes the lone pixels only, and a masked add
// that moves on the columns holding a first pixel. Where a lane's colour must
// be drawn again, that pixel is done one by one.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void
paintWide(Color* row, const std::uint64_t* lone, const std::uint64_t* firsts, std::size_t words,
          const FillColorSource& colors, std::uint32_t* nextRank)
{
    const __m512i offset = _mm512_set1_epi32(std::int32_t(colors.counterAhead(0)));
    const __m512i stride = _mm512_set1_epi32(std::int32_t(colors.stride()));
    const __m512i multiply1 = _mm512_set1_epi32(std::int32_t(FillColorSource::HashMultiply1));
    const __m512i multiply2 = _mm512_set1_epi32(std::int32_t(FillColorSource::HashMultiply2));
    const __m512i redrawFrom = _mm512_set1_epi32(std::int32_t(FillColorSource::RedrawFrom));
    const __m512i first = _mm512_set1_epi32(FirstFillColor);
    const __m512i one = _mm512_set1_epi32(1);
    for (std::size_t w = 0; w < words; ++w) {
        if (firsts[w] == 0)
            continue;
        for (int part = 0; part < 64; part += 16) {
            // Columns past the last have no first pixel: a vector is only
            // touched where it starts inside the row.
            const auto firsts16 = __mmask16(firsts[w] >> part);
            if (firsts16 == 0)
                continue;
            const auto lone16 = __mmask16(lone[w] >> part);
            const std::size_t x = w * 64 + std::size_t(part);
            const __m512i rank = _mm512_loadu_si512(nextRank + x);
            if (lone16 != 0) {
                __m512i h = _mm512_add_epi32(offset, _mm512_mullo_epi32(rank, stride));
                h = _mm512_mullo_epi32(_mm512_xor_si512(h, _mm512_srli_epi32(h, 16)), multiply1);
                h = _mm512_mullo_epi32(_mm512_xor_si512(h, _mm512_srli_epi32(h, 15)), multiply2);
                h = _mm512_xor_si512(h, _mm512_srli_epi32(h, 15));
                _mm512_mask_storeu_epi32(row + x, lone16, _mm512_add_epi32(_mm512_srli_epi32(h, 8), first));
                for (unsigned redraw = _mm512_mask_cmpge_epu32_mask(lone16, h, redrawFrom); redraw != 0;
                     redraw &= redraw - 1) {
                    const std::size_t at = x + std::size_t(std::countr_zero(redraw));
                    row[at] = colors.ahead(nextRank[at]);
                }
            }
            _mm512_storeu_si512(nextRank + x, _mm512_mask_add_epi32(rank, firsts16, rank, one));
        }
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

} // namespace

void paintLonePixels(Color* row, const std::uint64_t* lone, const std::uint64_t* firsts, std::size_t words,
                     const FillColorSource& colors, std::uint32_t* nextRank)
{
#if defined(ISLETRIX_WIDE_LONE_PAINT)
    if (vectorIsa() == VectorIsa::Avx512) {
        paintWide(row, lone, firsts, words, colors, nextRank);
        return;
    }
#endif
    paintPlain(row, lone, firsts, words, colors, nextRank);
}

ISLETRIX_COUNTS_BITS void numberLonePixels(std::uint32_t* row, const std::uint64_t* lone,
                                           const std::uint64_t* firsts, std::size_t words, std::uint32_t* nextRank)
{
    settleLonePixels(row, lone, firsts, words, nextRank, [](std::uint32_t rank) { return rank + 1; });
}

} // namespace isletrix
