// isletrix-threshold-bench: the threshold on 4096 x 4096 micrographs, 16-bit
// grey and 8-bit RGB. The window's preview re-applies it on every slider
// move into the picture it already has (goal: 30 ms or less); the automatic
// level takes a histogram and Otsu's level on it.

#include "analysis/threshold/threshold.h"
#include "analysis/vector_isa.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>
#include <string>

using namespace isletrix;

namespace {

// A multiple of 64, so the pattern of 64 x 64 tiles fits whole: 64 x 64 of them, 4,096 discs.
constexpr int Side = 4096;

// Mixes a sample's index into scattered bits. It is a fixed function with no state, so each run
// measures the same pictures. The products wrap modulo 2^32, which unsigned arithmetic defines.
std::uint32_t hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// Bright discs on a dim background, with noise of a few per cent.
Raster micrograph(SampleKind kind, int bits)
{
    // Kind, bits and sides are set before area(), channels() and maxSample() are asked for.
    Raster r;
    r.kind = kind;
    r.bits = bits;
    r.width = r.height = Side;
    r.samples.resize(r.area() * std::size_t(r.channels()));
    const std::uint32_t top = r.maxSample();
    std::size_t k = 0;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            // The offset from the middle of a 64 x 64 tile, -32 to 31. A disc is the pixels less
            // than 20 from it (20 x 20 = 400), so dx = 19, dy = 0 is inside and dx = 20, dy = 0 is
            // ground.
            const int dx = x % 64 - 32, dy = y % 64 - 32;
            const bool cell = dx * dx + dy * dy < 400;
            for (int c = 0; c < r.channels(); ++c) {
                const std::uint32_t noise = hash(std::uint32_t(k)) % (top / 16 + 1);
                // The first channel of a disc is brighter than the rest, so channels differ in
                // RGB. With top 255 the ground is 31 and a disc 190, 127, 127, each plus noise of
                // 0 to 15.
                const std::uint32_t base = cell ? top / 2 + (c == 0 ? top / 4 : 0) : top / 8;
                // k runs over channels, then pixels, then rows, and also seeds the noise, so each
                // sample draws its own.
                r.samples[k++] = std::uint16_t(std::min(base + noise, top));
            }
        }
    return r;
}

// One grey level everywhere, so a histogram of it puts all its pixels in a single bin. The level,
// 1000, needs more than 8 bits.
Raster flat(int bits)
{
    Raster r;
    r.bits = bits;
    r.width = r.height = Side;
    r.samples.assign(r.area(), std::uint16_t(1000));
    return r;
}

// Built on the first call and kept until exit, so the pointers main() hands to the benchmarks stay
// valid while they run.
const Raster& grey16()
{
    static const Raster r = micrograph(SampleKind::Grey, 16);
    return r;
}

const Raster& rgb8()
{
    static const Raster r = micrograph(SampleKind::Rgb, 8);
    return r;
}

const Raster& flat16()
{
    static const Raster r = flat(16);
    return r;
}

// The preview: the same picture drawn again at a new level each time.
void benchPreview(benchmark::State& state, const Raster* raster, Intensity intensity, VectorIsa isa)
{
    // The limit outlasts this call, so it is put back after the loop; otherwise the benchmarks
    // that follow a "/plain" run would be held to plain code too.
    limitVectorIsa(isa);
    Picture out;
    const ThresholdRule rule{CellTone::Bright, intensity, {}};
    // A third of the range falls between ground and discs: with top 255 it is 85, above the
    // ground's 46 and below the discs' 127. Flipping the lowest bit then alternates 85 and 84, so
    // no two successive calls ask for the same level.
    std::uint32_t level = raster->maxSample() / 3;
    for (auto _ : state) {
        thresholdPicture(*raster, rule, level, out);
        benchmark::DoNotOptimize(out.data());
        level ^= 1;
    }
    limitVectorIsa(VectorIsa::Avx512);
    // Items are pixels, not samples, so grey and RGB rates compare directly.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(raster->area()));
}

// A new picture each time, allocation included.
void benchNewPicture(benchmark::State& state, const Raster* raster, Intensity intensity)
{
    const ThresholdRule rule{CellTone::Bright, intensity, {}};
    for (auto _ : state) {
        Picture out = thresholdPicture(*raster, rule, raster->maxSample() / 3);
        benchmark::DoNotOptimize(out.data());
    }
}

void benchHistogram(benchmark::State& state, const Raster* raster, Intensity intensity)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(intensityHistogram(*raster, intensity));
}

void benchOtsu(benchmark::State& state, const Raster* raster)
{
    // Built outside the loop, so only the search for the level is timed.
    const std::vector<std::uint64_t> histogram = intensityHistogram(*raster, Intensity::Luma);
    for (auto _ : state)
        benchmark::DoNotOptimize(otsuLevel(histogram));
}

// Every one of the 65536 levels holding pixels.
void benchOtsuFull(benchmark::State& state)
{
    // Counts run from 1 to 512, so no level is empty.
    std::vector<std::uint64_t> histogram(65536);
    for (std::uint32_t v = 0; v < histogram.size(); ++v)
        histogram[v] = 1 + hash(v) % 512;
    for (auto _ : state)
        benchmark::DoNotOptimize(otsuLevel(histogram));
}

void benchAutomaticLevel(benchmark::State& state, const Raster* raster, Intensity intensity)
{
    const ThresholdRule rule{CellTone::Bright, intensity, {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(thresholdLevel(*raster, rule));
}

void benchToPicture(benchmark::State& state, const Raster* raster, bool display)
{
    for (auto _ : state) {
        Picture out = display ? toDisplayPicture(*raster) : toPicture(*raster);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
    // The machine may be shared: the fastest run is the one least disturbed.
    const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto add = [&](const std::string& name, auto&&... args) {
        // CPU time is the whole process's; the time is the wall clock's.
        benchmark::RegisterBenchmark(name.c_str(), args...)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->ComputeStatistics("min", fastest);
    };
    // The pictures are made here, before any timing, and passed as pointers so that registering
    // copies none of them.
    const Raster* grey = &grey16();
    const Raster* colour = &rgb8();
    const Raster* still = &flat16();
    // The empty suffix goes with the limit benchPreview restores, so the unsuffixed rows run under
    // the same setting as the benchmarks after them.
    const std::pair<const char*, VectorIsa> isas[] = {
        {"", VectorIsa::Avx512}, {"/avx2", VectorIsa::Avx2}, {"/plain", VectorIsa::Plain}};
    for (const auto& [suffix, isa] : isas) {
        const std::string s = suffix;
        add("preview/grey16" + s, benchPreview, grey, Intensity::Luma, isa);
        add("preview/rgb8-luma" + s, benchPreview, colour, Intensity::Luma, isa);
        add("preview/rgb8-green" + s, benchPreview, colour, Intensity::Green, isa);
    }
    add("new-picture/grey16", benchNewPicture, grey, Intensity::Luma);
    add("new-picture/rgb8-luma", benchNewPicture, colour, Intensity::Luma);
    add("histogram/grey16", benchHistogram, grey, Intensity::Luma);
    add("histogram/grey16-flat", benchHistogram, still, Intensity::Luma);
    add("histogram/rgb8-luma", benchHistogram, colour, Intensity::Luma);
    add("histogram/rgb8-green", benchHistogram, colour, Intensity::Green);
    // With top 65535, noise spreads ground and discs over at most 4,096 levels each, so most bins
    // are empty here, unlike in the next one.
    add("otsu/grey16", benchOtsu, grey);
    add("otsu/65536-levels", benchOtsuFull);
    add("automatic-level/grey16", benchAutomaticLevel, grey, Intensity::Luma);
    add("automatic-level/rgb8-luma", benchAutomaticLevel, colour, Intensity::Luma);
    add("to-picture/grey16", benchToPicture, grey, false);
    add("to-display-picture/grey16", benchToPicture, grey, true);
    add("to-picture/rgb8", benchToPicture, colour, false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
