// isletrix-split-bench: the proposed cuts (distance map, seeds, watershed,
// cuts) on pictures of touching discs, against the pipeline one would write
// with OpenCV for the same job: distance transform, maxima by a dilation,
// markers, watershed. Goals: 800 x 600 with about 500 cells within 30 ms,
// 4096 x 4096 within 1.5 s, and at most half OpenCV's time.

#include "analysis/count/cell_count.h"
#include "analysis/split/count_split.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>

using namespace isletrix;

namespace {

struct Size {
    int width;
    int height;
    int discs;
    double smallest; // radius
    double largest;
};

constexpr Size Sizes[] = {{800, 600, 500, 5, 12}, {4096, 4096, 16000, 6, 14}};

// Discs dropped at random, a third of the picture white, many overlapping
// their neighbours a little, framed as the count frames pictures.
const Picture& discs(Size size)
{
    static std::map<int, Picture> cache;
    auto it = cache.find(size.width);
    if (it != cache.end())
        return it->second;
    Picture p(size.width, size.height, Black);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, size.width), y(0, size.height), r(size.smallest, size.largest);
    for (int i = 0; i < size.discs; ++i) {
        const double cx = x(random), cy = y(random), radius = r(random);
        for (int v = std::max(0, int(cy - radius)); v <= std::min(size.height - 1, int(cy + radius)); ++v)
            for (int u = std::max(0, int(cx - radius)); u <= std::min(size.width - 1, int(cx + radius)); ++u)
                if ((u - cx) * (u - cx) + (v - cy) * (v - cy) <= radius * radius)
                    p.setPixel(u, v, White);
    }
    frameWorkPicture(p, size.width, size.height);
    return cache.emplace(size.width, std::move(p)).first->second;
}

std::string name(Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

using Clock = std::chrono::steady_clock;

void benchOurs(benchmark::State& state, Size size)
{
    const Picture& work = discs(size);
    std::size_t cuts = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        cuts = planSplit(work, {}, std::nullopt, nullptr).proposals.size();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["cuts"] = double(cuts);
    state.counters["cells before"] = double(countCellsOnly(work));
}

// The usual OpenCV recipe: mask, exact distance transform, regional maxima
// (a pixel equal to its 3 x 3 dilation, inside the mask), markers by
// connected components, watershed on the picture.
void benchOpenCv(benchmark::State& state, Size size)
{
    const Picture& work = discs(size);
    const cv::Mat source(work.height(), work.width(), CV_32SC1, const_cast<Color*>(work.data()));
    cv::Mat mask, distance, dilated, peaks, markers, colour;
    int basins = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        cv::compare(source, cv::Scalar(double(White)), mask, cv::CMP_EQ);
        cv::distanceTransform(mask, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        cv::dilate(distance, dilated, cv::Mat::ones(3, 3, CV_8U));
        cv::compare(distance, dilated, peaks, cv::CMP_GE);
        peaks &= mask;
        basins = cv::connectedComponents(peaks, markers, 8, CV_32S);
        cv::cvtColor(mask, colour, cv::COLOR_GRAY2BGR);
        cv::watershed(colour, markers);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["basins"] = double(basins);
}

} // namespace

int main(int argc, char** argv)
{
    // As isletrix-count runs: freed big buffers stay in the heap for the
    // next picture rather than being mapped and zeroed afresh.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    benchmark::Initialize(&argc, argv);
    for (const Size size : Sizes) {
        benchmark::RegisterBenchmark(("ours/" + name(size)).c_str(), benchOurs, size)
            ->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("opencv/" + name(size)).c_str(), benchOpenCv, size)
            ->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
