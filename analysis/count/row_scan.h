#pragma once

#include "analysis/color.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Searches along one row of pixels for cell (white) pixels, four at a time
// where SSE2 is there. Hot loops of the fill and the count use these instead
// of per-pixel calls.
namespace isletrix::rowscan {

#if defined(__SSE2__)
// Bit i set when pixel i of the four at p is CellColor.
inline unsigned whiteBits4(const Color* p)
{
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i eq = _mm_cmpeq_epi32(px, _mm_set1_epi32(int(CellColor)));
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(eq)));
}
#endif

// First x in [from, end) whose pixel is not CellColor, or end.
inline int whiteRunEnd(const Color* row, int from, int end)
{
    int x = from;
    // Most runs in busy pictures are short: look at a few pixels one by one.
    for (const int stop = std::min(end, from + 4); x < stop; ++x)
        if (row[x] != CellColor)
            return x;
#if defined(__SSE2__)
    for (; x + 4 <= end; x += 4) {
        const unsigned other = ~whiteBits4(row + x) & 0xFu;
        if (other != 0)
            return x + std::countr_zero(other);
    }
#endif
    while (x < end && row[x] == CellColor)
        ++x;
    return x;
}

// First x in [from, end) whose pixel is CellColor, or end.
inline int nextWhite(const Color* row, int from, int end)
{
    int x = from;
    for (const int stop = std::min(end, from + 4); x < stop; ++x)
        if (row[x] == CellColor)
            return x;
#if defined(__SSE2__)
    for (; x + 4 <= end; x += 4) {
        const unsigned white = whiteBits4(row + x);
        if (white != 0)
            return x + std::countr_zero(white);
    }
#endif
    while (x < end && row[x] != CellColor)
        ++x;
    return x;
}

// The leftmost x >= 0 such that every pixel in [x, from) is CellColor.
inline int whiteRunStart(const Color* row, int from)
{
    int x = from;
    for (const int stop = std::max(0, from - 4); x > stop; --x)
        if (row[x - 1] != CellColor)
            return x;
#if defined(__SSE2__)
    for (; x >= 4; x -= 4) {
        const unsigned other = ~whiteBits4(row + x - 4) & 0xFu;
        if (other != 0)
            return x - 4 + (32 - std::countl_zero(other));
    }
#endif
    while (x > 0 && row[x - 1] == CellColor)
        --x;
    return x;
}

// Bit i set when row[i] is CellColor, for 0 <= i < count <= 64.
inline std::uint64_t whiteMask(const Color* row, int count)
{
    std::uint64_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const std::uint64_t quad = whiteBits4(row + i) | (whiteBits4(row + i + 4) << 4)
            | (whiteBits4(row + i + 8) << 8) | (whiteBits4(row + i + 12) << 12);
        bits |= quad << i;
    }
#endif
    for (; i < count; ++i)
        bits |= std::uint64_t(row[i] == CellColor) << i;
    return bits;
}

} // namespace isletrix::rowscan
