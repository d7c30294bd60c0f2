#include "analysis/threshold/threshold.h"

#include "analysis/vector_isa.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#define ISLETRIX_INLINE __attribute__((always_inline)) inline
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ISLETRIX_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
#define ISLETRIX_AVX2 __attribute__((target("avx2")))
#define ISLETRIX_WIDE_THRESHOLD 1
#endif

namespace isletrix {

namespace {

// What a picture's threshold reads and draws: pixels [begin, end) of the
// raster's samples and of the output, which both have no padding.
struct Draw {
    const std::uint16_t* samples;
    Color* out;
    int channels;
    int channel;         // the sample read; -1 for luma on RGB
    std::uint32_t level; // at most the maximum sample
    Color flip;          // White when dark pixels are the cells
};

// Cells are the pixels above the level, flipped for dark cells. Luma above
// the level is (w + 500) / 1000 > level for the weighted sum w, that is
// w >= 1000 level + 500, so no division is needed.
template <int Stride>
ISLETRIX_INLINE void drawCompared(const std::uint16_t* __restrict in, Color* __restrict out, std::size_t n,
                                  std::uint32_t level, Color flip)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (std::uint32_t(in[i * Stride]) > level ? White : Black) ^ flip;
}

ISLETRIX_INLINE void drawLuma(const std::uint16_t* __restrict in, Color* __restrict out, std::size_t n,
                              std::uint32_t level, Color flip)
{
    const std::uint32_t from = 1000 * level + 500;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t w = 299u * in[3 * i] + 587u * in[3 * i + 1] + 114u * in[3 * i + 2];
        out[i] = (w >= from ? White : Black) ^ flip;
    }
}

// Pixels begin .. begin + n drawn into out[0 .. n).
ISLETRIX_INLINE void drawAs(const Draw& d, std::size_t begin, Color* out, std::size_t n)
{
    const std::uint16_t* in = d.samples + begin * std::size_t(d.channels);
    if (d.channels == 1)
        drawCompared<1>(in, out, n, d.level, d.flip);
    else if (d.channel < 0)
        drawLuma(in, out, n, d.level, d.flip);
    else
        drawCompared<3>(in + d.channel, out, n, d.level, d.flip);
}

ISLETRIX_INLINE void drawAs(const Draw& d, std::size_t begin, std::size_t end)
{
    drawAs(d, begin, d.out + begin, end - begin);
}

// The luma of n RGB pixels.
ISLETRIX_INLINE void lumaAs(const std::uint16_t* __restrict in, std::uint16_t* __restrict out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint16_t(luma(in[3 * i], in[3 * i + 1], in[3 * i + 2]));
}

#if defined(ISLETRIX_WIDE_THRESHOLD)
// Pictures are drawn a block at a time into a buffer that stays in the
// level-1 cache, then streamed out past the caches: the picture is far
// bigger than they are, and a plain store would first read in every line it
// writes. That halves the time of a 16-bit grey picture.
constexpr std::size_t StreamBlock = 1024;

// Pixels [begin, end) split into a head drawn as it is, up to where the
// output is aligned to `Lane` pixels, whole blocks of lanes, and a tail.
struct StreamParts {
    std::size_t head;  // end of the head
    std::size_t tail;  // start of the tail
};

template <std::size_t Lane>
ISLETRIX_INLINE StreamParts streamParts(const Draw& d, std::size_t begin, std::size_t end)
{
    const std::size_t misaligned = (reinterpret_cast<std::uintptr_t>(d.out + begin) / sizeof(Color)) % Lane;
    const std::size_t head = begin + std::min(end - begin, misaligned == 0 ? 0 : Lane - misaligned);
    return {head, head + (end - head) / Lane * Lane};
}

ISLETRIX_AVX512 void drawAvx512(const Draw& d, std::size_t begin, std::size_t end)
{
    constexpr std::size_t Lane = 64 / sizeof(Color);
    const StreamParts parts = streamParts<Lane>(d, begin, end);
    drawAs(d, begin, parts.head);
    alignas(64) Color block[StreamBlock];
    for (std::size_t at = parts.head; at < parts.tail; at += StreamBlock) {
        const std::size_t n = std::min(StreamBlock, parts.tail - at);
        drawAs(d, at, block, n);
        for (std::size_t k = 0; k < n; k += Lane)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(d.out + at + k),
                                _mm512_load_si512(reinterpret_cast<const __m512i*>(block + k)));
    }
    _mm_sfence();
    drawAs(d, parts.tail, end);
}

ISLETRIX_AVX2 void drawAvx2(const Draw& d, std::size_t begin, std::size_t end)
{
    constexpr std::size_t Lane = 32 / sizeof(Color);
    const StreamParts parts = streamParts<Lane>(d, begin, end);
    drawAs(d, begin, parts.head);
    alignas(32) Color block[StreamBlock];
    for (std::size_t at = parts.head; at < parts.tail; at += StreamBlock) {
        const std::size_t n = std::min(StreamBlock, parts.tail - at);
        drawAs(d, at, block, n);
        for (std::size_t k = 0; k < n; k += Lane)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d.out + at + k),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(block + k)));
    }
    _mm_sfence();
    drawAs(d, parts.tail, end);
}
ISLETRIX_AVX512 void lumaAvx512(const std::uint16_t* in, std::uint16_t* out, std::size_t n) { lumaAs(in, out, n); }
ISLETRIX_AVX2 void lumaAvx2(const std::uint16_t* in, std::uint16_t* out, std::size_t n) { lumaAs(in, out, n); }
#endif
void drawPlain(const Draw& d, std::size_t begin, std::size_t end) { drawAs(d, begin, end); }
void lumaPlain(const std::uint16_t* in, std::uint16_t* out, std::size_t n) { lumaAs(in, out, n); }

void draw(const Draw& d, std::size_t begin, std::size_t end)
{
#if defined(ISLETRIX_WIDE_THRESHOLD)
    switch (vectorIsa()) {
    case VectorIsa::Avx512:
        return drawAvx512(d, begin, end);
    case VectorIsa::Avx2:
        return drawAvx2(d, begin, end);
    case VectorIsa::Plain:
        break;
    }
#endif
    drawPlain(d, begin, end);
}

void lumaRow(const std::uint16_t* in, std::uint16_t* out, std::size_t n)
{
#if defined(ISLETRIX_WIDE_THRESHOLD)
    switch (vectorIsa()) {
    case VectorIsa::Avx512:
        return lumaAvx512(in, out, n);
    case VectorIsa::Avx2:
        return lumaAvx2(in, out, n);
    case VectorIsa::Plain:
        break;
    }
#endif
    lumaPlain(in, out, n);
}

// Counts n values, every `stride`th, into `Tables` interleaved tables of
// 32-bit bins (table k at bins[k * size]): a run of one value then
// increments several bins in turn instead of waiting on one. Values above
// `top` count as top; at 16 bits there are none.
template <int Tables, bool Clamp>
void countValues(const std::uint16_t* in, std::size_t n, std::size_t stride, std::uint32_t top,
                 std::uint32_t* bins, std::size_t size)
{
    const auto value = [&](std::size_t i) -> std::uint32_t {
        return Clamp ? std::min<std::uint32_t>(in[i * stride], top) : in[i * stride];
    };
    std::size_t i = 0;
    for (; i + Tables <= n; i += Tables)
        for (int k = 0; k < Tables; ++k)
            ++bins[std::size_t(k) * size + value(i + std::size_t(k))];
    for (; i < n; ++i)
        ++bins[value(i)];
}

} // namespace

int intensityChannel(const Raster& raster, Intensity intensity)
{
    if (raster.kind == SampleKind::Grey)
        return 0;
    switch (intensity) {
    case Intensity::Luma:
        break;
    case Intensity::Red:
        return 0;
    case Intensity::Green:
        return 1;
    case Intensity::Blue:
        return 2;
    }
    return -1;
}

std::vector<std::uint64_t> intensityHistogram(const Raster& raster, Intensity intensity)
{
    checkRaster(raster);
    const std::size_t size = std::size_t(raster.maxSample()) + 1;
    const std::uint32_t maximum = raster.maxSample();
    const std::size_t width = std::size_t(raster.width);
    const int channel = intensityChannel(raster, intensity);
    const std::size_t stride = channel < 0 ? 1 : std::size_t(raster.channels());
    // Eight tables while they all fit in the level-2 cache with room to
    // spare (up to 12 bits), four at more.
    const int tables = raster.bits <= 12 ? 8 : 4;
    std::vector<std::uint32_t> bins(std::size_t(tables) * size);
    std::vector<std::uint16_t> lumas(channel < 0 ? width : 0);
    std::vector<std::uint64_t> total(size);

    // The bins are flushed into the 64-bit total before 2^31 pixels are
    // counted, so none overflows.
    const int band = int(std::clamp<std::size_t>((std::size_t(1) << 31) / std::max<std::size_t>(width, 1), 1, 1 << 30));
    for (int y = 0; y < raster.height;) {
        const int end = y + std::min(band, raster.height - y);
        for (; y < end; ++y) {
            const std::uint16_t* in = raster.row(y);
            if (channel < 0) {
                lumaRow(in, lumas.data(), width);
                in = lumas.data();
            } else {
                in += channel;
            }
            if (tables == 8)
                countValues<8, true>(in, width, stride, maximum, bins.data(), size);
            else if (raster.bits == 16)
                countValues<4, false>(in, width, stride, maximum, bins.data(), size);
            else
                countValues<4, true>(in, width, stride, maximum, bins.data(), size);
        }
        for (std::size_t v = 0; v < size; ++v) {
            std::uint64_t sum = 0;
            for (int k = 0; k < tables; ++k) {
                sum += bins[std::size_t(k) * size + v];
                bins[std::size_t(k) * size + v] = 0;
            }
            total[v] += sum;
        }
    }
    return total;
}

std::uint32_t thresholdLevel(const Raster& raster, const ThresholdRule& rule)
{
    if (rule.level)
        return *rule.level;
    return thresholdLevel(intensityHistogram(raster, rule.intensity), raster.maxSample(), rule);
}

std::uint32_t thresholdLevel(const std::vector<std::uint64_t>& histogram, std::uint32_t maxSample,
                             const ThresholdRule& rule)
{
    if (rule.level)
        return *rule.level;
    const std::uint32_t level = methodLevel(rule.method, histogram);
    if (rule.factor == 1)
        return level;
    return std::uint32_t(std::clamp(std::floor(double(level) * rule.factor), 0.0, double(maxSample)));
}

void thresholdPicture(const Raster& raster, const ThresholdRule& rule, std::uint32_t level, Picture& out)
{
    checkRaster(raster);
    out.setSize(raster.width, raster.height);
    if (out.isEmpty())
        return;
    Draw d;
    d.samples = raster.samples.data();
    d.out = out.data();
    d.channels = raster.channels();
    d.channel = intensityChannel(raster, rule.intensity);
    d.level = std::min(level, raster.maxSample());
    d.flip = rule.cells == CellTone::Dark ? White : Black;
    // One thread: a second one sharing the rows made no difference that
    // could be measured, as the work is mostly memory traffic.
    draw(d, 0, raster.area());
}

Picture thresholdPicture(const Raster& raster, const ThresholdRule& rule, std::uint32_t level)
{
    Picture out;
    thresholdPicture(raster, rule, level, out);
    return out;
}

} // namespace isletrix
