// isletrix-bench: our count (frame, merge lines, scan, fill, colour) against
// OpenCV's 4-way connectedComponents plus colouring by a look-up table, on the
// same pictures, with a memcpy of the buffer as the bandwidth floor.

#include "bench_pictures.h"

#include "analysis/count/cell_count.h"
#include "analysis/measure/measure_cells.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace isletrix;
using namespace isletrix::bench;

namespace {

// Both sides seed their colour source with this, so neither gets a different sequence of colours
// to draw.
constexpr std::uint64_t ColorSeed = 2024;

struct Size {
    int width;
    int height;
};

constexpr Size Sizes[] = {{800, 600}, {8000, 6000}};
constexpr Pattern Patterns[] = {Pattern::AllWhite, Pattern::Checkerboard, Pattern::Noise45,
                                Pattern::Snake, Pattern::Blobs};

std::string sizeName(Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string caseName(Pattern pattern, Size size)
{
    return std::string(patternName(pattern)) + "/" + sizeName(size);
}

// Pictures are generated once and shared by both sides.
const Picture& picture(Pattern pattern, Size size)
{
    // A map never moves its elements, so a reference returned earlier stays valid while later
    // pictures are added. There is no lock, so calls must come from one thread at a time. The key
    // spells out width and height because Size has no ordering of its own.
    static std::map<std::tuple<Pattern, int, int>, Picture> cache;
    const auto key = std::make_tuple(pattern, size.width, size.height);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, makePicture(pattern, size.width, size.height)).first;
    return it->second;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How the progress callback treats the picture.
enum class Watch {
    None,     // as isletrix-count: nothing looks at it before the end
    EveryCell // as the window: it reads the picture at every progress cell
};

// Works in place: the frame, the lines and the cell colours all go into work, so a second count on
// the same picture would not start from the same pixels. The caller has to restore it first.
std::int64_t ourCount(Picture& work, const Picture& lines, Watch watch = Watch::None)
{
    FillColorSource colors(ColorSeed);
    prepareWorkPicture(work, lines);
    // Only the EveryCell case asks the view for its picture. DoNotOptimize keeps the pointer it
    // gets from being discarded as unused.
    return scanCells(work, colors, [watch](std::int64_t, const ProgressView& view) {
        if (watch == Watch::EveryCell)
            benchmark::DoNotOptimize(view.picture().data());
    });
}

void benchOurs(benchmark::State& state, Pattern pattern, Size size, Watch watch)
{
    const Picture& source = picture(pattern, size);
    const Picture lines = blankLines(size.width, size.height);
    Picture work = source;
    std::int64_t cells = 0;
    for (auto _ : state) {
        // The copy comes before the clock starts, so restoring the picture is not charged to the
        // count. This is why the benchmark reports its own time rather than the loop's.
        work = source; // each count starts from the picture as read
        const auto start = Clock::now();
        cells = ourCount(work, lines, watch);
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["cells"] = double(cells);
}

// The mask of pure white inside the frame, as OpenCV's labelling takes it.
void whiteInsideFrame(const cv::Mat& source, cv::Mat& mask)
{
    // compare writes the whole mask, 255 where the pixel equals White and 0 elsewhere. The four
    // edges are therefore cleared after it; cleared before, they would be overwritten.
    cv::compare(source, cv::Scalar(double(White)), mask, cv::CMP_EQ);
    mask.row(0).setTo(0);
    mask.row(mask.rows - 1).setTo(0);
    mask.col(0).setTo(0);
    mask.col(mask.cols - 1).setTo(0);
}

// Each label in a colour of its own from a table, other pixels as they are,
// then the frame.
void paintLabels(const cv::Mat& source, const cv::Mat& labels, int labelCount, cv::Mat& out)
{
    // The table is indexed by label, and label 0 is the background. With labelCount 4, three
    // colours are drawn into entries 1 to 3, and entry 0 is never looked up.
    std::vector<Color> table(static_cast<std::size_t>(labelCount));
    FillColorSource colors(ColorSeed);
    // A picture without cells has the background label alone, which leaves no colours to draw.
    if (labelCount > 1)
        colors.draw(table.data() + 1, std::size_t(labelCount - 1));
    for (int y = 0; y < source.rows; ++y) {
        const auto* in = source.ptr<std::int32_t>(y);
        const auto* label = labels.ptr<std::int32_t>(y);
        auto* o = out.ptr<std::int32_t>(y);
        for (int x = 0; x < source.cols; ++x)
            o[x] = label[x] != 0 ? std::int32_t(table[std::size_t(label[x])]) : in[x];
    }
    // The mask excluded the edges, so their labels are 0 and the loop has just copied the source
    // pixels there. The frame has to be written last to replace them.
    out.row(0).setTo(0);
    out.row(out.rows - 1).setTo(0);
    out.col(0).setTo(0);
    out.col(out.cols - 1).setTo(0);
}

// The job as one would write it with OpenCV: mask of pure white inside the
// frame, label 4-way, colour each label from a table, keep other pixels.
std::int64_t openCvCount(const cv::Mat& source, cv::Mat& mask, cv::Mat& labels, cv::Mat& out)
{
    whiteInsideFrame(source, mask);
    // The returned number includes the background, so 5 labels mean 4 cells.
    const int labelCount = cv::connectedComponents(mask, labels, 4, CV_32S);
    paintLabels(source, labels, labelCount, out);
    return labelCount - 1;
}

cv::Mat wrap(const Picture& picture)
{
    // The Mat is only a header over the picture's own pixels: nothing is copied, and the picture
    // must outlive it. No row step is given, so the rows must lie back to back in memory. The
    // const_cast is there because the constructor takes a mutable pointer; callers may only read
    // through the result.
    return cv::Mat(picture.height(), picture.width(), CV_32SC1,
                   const_cast<Color*>(picture.data()));
}

void benchOpenCv(benchmark::State& state, Pattern pattern, Size size)
{
    // The picture lives in the static cache, so the wrapped pixels remain valid for the whole
    // benchmark.
    const cv::Mat source = wrap(picture(pattern, size));
    // OpenCV keeps an output Mat whose size and type already fit. Creating these three before the
    // loop therefore keeps their allocation out of the timed part.
    cv::Mat mask(source.size(), CV_8UC1);
    cv::Mat labels(source.size(), CV_32SC1);
    cv::Mat out(source.size(), CV_32SC1);
    std::int64_t cells = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The source is left as it is and the colours go to out, so no copy is needed between
        // iterations, unlike in benchOurs.
        cells = openCvCount(source, mask, labels, out);
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["cells"] = double(cells);
}

// The count with every cell measured, no filter: what isletrix-count does
// before writing --cells.
void benchMeasured(benchmark::State& state, Pattern pattern, Size size)
{
    const Picture& source = picture(pattern, size);
    const Picture lines = blankLines(size.width, size.height);
    Picture work = source;
    std::int64_t cells = 0;
    for (auto _ : state) {
        work = source;
        const auto start = Clock::now();
        // The colour source is made anew inside the timed part, as ourCount does, so each
        // iteration draws the same colours and the two timings cover the same preparation.
        FillColorSource colors(ColorSeed);
        prepareWorkPicture(work, lines);
        const MeasuredCount counted = scanAndMeasureCells(work, colors, {});
        cells = counted.kept;
        benchmark::DoNotOptimize(counted.table.size());
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["cells"] = double(cells);
}

// OpenCV's labelling with statistics (area, box, centroid), coloured as
// openCvCount colours.
std::int64_t openCvStatsCount(const cv::Mat& source, cv::Mat& mask, cv::Mat& labels, cv::Mat& stats,
                              cv::Mat& centroids, cv::Mat& out)
{
    whiteInsideFrame(source, mask);
    const int labelCount = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);
    paintLabels(source, labels, labelCount, out);
    return labelCount - 1;
}

void benchOpenCvStats(benchmark::State& state, Pattern pattern, Size size)
{
    const cv::Mat source = wrap(picture(pattern, size));
    // stats and centroids start empty because their row count depends on how many labels are
    // found.
    cv::Mat mask(source.size(), CV_8UC1), labels(source.size(), CV_32SC1), stats, centroids;
    cv::Mat out(source.size(), CV_32SC1);
    std::int64_t cells = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        cells = openCvStatsCount(source, mask, labels, stats, centroids, out);
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["cells"] = double(cells);
}

// Before timing the measurements: the same areas as OpenCV's, and centroids
// summing to the same.
bool sameMeasurements(Pattern pattern, Size size)
{
    Picture work = picture(pattern, size);
    FillColorSource colors(ColorSeed);
    frameWorkPicture(work, work.width(), work.height());
    const CellTable table = scanAndMeasureCells(work, colors, {}).table;
    std::vector<std::int64_t> ours;
    double ourX = 0;
    // Centroid times area gives the sum of x over a cell's pixels, so the total does not depend on
    // the order of the cells. Cells of area 2 at x 3.5 and area 1 at x 6 add up to 7 + 6 = 13.
    table.forEach([&](const CellRecord& cell) {
        ours.push_back(cell.area);
        ourX += cell.centroidX * double(cell.area);
    });
    cv::Mat mask, labels, stats, centroids, out(size.height, size.width, CV_32SC1);
    openCvStatsCount(wrap(picture(pattern, size)), mask, labels, stats, centroids, out);
    std::vector<std::int64_t> theirs;
    double theirX = 0;
    // Row 0 of the statistics describes the background, which is no cell, so the loop starts at 1.
    for (int i = 1; i < stats.rows; ++i) {
        theirs.push_back(stats.at<int>(i, cv::CC_STAT_AREA));
        theirX += centroids.at<double>(i, 0) * double(theirs.back());
    }
    // The two sides need not list their cells in the same order, so the areas are sorted and
    // compared as a whole.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // The tolerance is relative because rounding grows with the sum: a total of 2,000,000 may
    // differ by 2. Below a total of 1 it stays at 1e-6, so it does not shrink to nothing for a
    // picture without cells.
    const bool same = ours == theirs && std::abs(ourX - theirX) <= 1e-6 * std::max(1.0, std::abs(theirX));
    if (!same)
        std::fprintf(stderr, "%s: measurements differ from OpenCV's\n", caseName(pattern, size).c_str());
    return same;
}

void benchMemcpy(benchmark::State& state, Size size)
{
    const Picture& source = picture(Pattern::AllWhite, size);
    std::vector<Color> copy(source.area());
    for (auto _ : state) {
        const auto start = Clock::now();
        std::memcpy(copy.data(), source.data(), source.area() * sizeof(Color));
        benchmark::DoNotOptimize(copy.data());
        // Nothing reads the copy afterwards. Exposing its pointer and then clobbering memory makes
        // the compiler treat the written bytes as observed, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
        state.SetIterationTime(secondsSince(start));
    }
}

// Before timing anything: both sides must find the same number of cells.
bool sameCounts(Pattern pattern, Size size)
{
    // The cached picture stays untouched because ourCount gets a copy; OpenCV then labels the same
    // original pixels.
    const Picture& source = picture(pattern, size);
    Picture work = source;
    const std::int64_t ours = ourCount(work, blankLines(size.width, size.height));
    cv::Mat mask, labels, out(source.height(), source.width(), CV_32SC1);
    const std::int64_t theirs = openCvCount(wrap(source), mask, labels, out);
    if (ours != theirs)
        std::fprintf(stderr, "%s: %lld cells, OpenCV %lld\n", caseName(pattern, size).c_str(),
                     (long long)ours, (long long)theirs);
    return ours == theirs;
}

// Keeps every run's real time (the median when repeated) for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class still prints the usual console lines; the times are collected in
        // addition.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Repeated runs also bring aggregates such as the mean and the standard deviation.
            // Only the median passes, since a deviation stored here could later be taken for a
            // time.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // function_name is the name as registered, without suffixes such as the manual time
            // mark, so time() can look it up by the same string. The adjusted time is in the unit
            // set at registration, milliseconds here.
            if (run.run_type == Run::RT_Iteration || median)
                times_[run.run_name.function_name].push_back({median, run.GetAdjustedRealTime()});
        }
    }

    // ms, the median when there is one, else the last single run; 0 if absent.
    double time(const std::string& name) const
    {
        const auto it = times_.find(name);
        if (it == times_.end())
            return 0;
        for (const auto& [median, ms] : it->second)
            if (median)
                return ms;
        // An entry is created only by the push_back above, so the list has at least one element.
        return it->second.back().second;
    }

private:
    // For each registered name, its runs in the order reported: whether the value is a median, and
    // the time.
    std::map<std::string, std::vector<std::pair<bool, double>>> times_;
};

void printTable(const TableReporter& reporter)
{
    std::printf("\n%-22s %12s %12s %8s %10s %12s\n", "case", "ours ms", "OpenCV ms", "ratio", "x memcpy",
                "window ms");
    double worst = 0;
    for (Size size : Sizes) {
        const double copy = reporter.time("memcpy/" + sizeName(size));
        for (Pattern pattern : Patterns) {
            const std::string name = caseName(pattern, size);
            const double ours = reporter.time("ours/" + name);
            const double theirs = reporter.time("opencv/" + name);
            // A case left out by a command line filter has time 0. Skipping it also keeps the
            // ratio from dividing by zero.
            if (ours <= 0 || theirs <= 0)
                continue;
            // Below 1 we are faster: 6 ms against 8 ms gives 0.75. The largest ratio is the least
            // favourable case.
            worst = std::max(worst, ours / theirs);
            const double window = reporter.time("window/" + name);
            std::printf("%-22s %12.3f %12.3f %8.3f %10.2f", name.c_str(), ours, theirs, ours / theirs,
                        copy > 0 ? ours / copy : 0.0);
            // The window case is registered only for sizes within AreaLimit, so for bigger
            // pictures the column stays blank.
            if (window > 0)
                std::printf(" %12.3f", window);
            std::printf("\n");
        }
        if (copy > 0)
            std::printf("%-22s %12.3f\n", ("memcpy/" + sizeName(size)).c_str(), copy);
    }
    std::printf("ours: the callback never reads the picture (as isletrix-count); window: it reads\n"
                "the picture at every progress cell (as the window, which copies it to the display)\n");
    std::printf("worst ratio vs OpenCV: %.3f\n", worst);

    std::printf("\n%-22s %12s %12s %10s %16s %10s\n", "case", "count ms", "measured ms", "x count",
                "OpenCV stats ms", "ratio");
    double worstCost = 0, worstStats = 0;
    for (Size size : Sizes) {
        for (Pattern pattern : Patterns) {
            const std::string name = caseName(pattern, size);
            const double count = reporter.time("ours/" + name);
            const double measured = reporter.time("measured/" + name);
            const double stats = reporter.time("opencv-stats/" + name);
            // This table needs all three times, so a case can appear in the first table and be
            // missing here.
            if (count <= 0 || measured <= 0 || stats <= 0)
                continue;
            worstCost = std::max(worstCost, measured / count);
            worstStats = std::max(worstStats, measured / stats);
            std::printf("%-22s %12.3f %12.3f %10.3f %16.3f %10.3f\n", name.c_str(), count, measured,
                        measured / count, stats, measured / stats);
        }
    }
    std::printf("measured: the count with every cell measured; OpenCV stats: connectedComponentsWithStats\n"
                "(4-way) coloured the same way\n");
    std::printf("worst cost of measuring: %.3f x the count; worst ratio vs OpenCV stats: %.3f\n", worstCost,
                worstStats);
}

} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the flags it knows from argv; whatever is left over is reported as an
    // error.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bool agree = true;
    for (Size size : Sizes) {
        for (Pattern pattern : Patterns) {
            const std::string name = caseName(pattern, size);
            // The check stands to the left of &&, so it runs even after an earlier mismatch and
            // each differing case gets its own message.
            agree = sameCounts(pattern, size) && agree;
            benchmark::RegisterBenchmark(("ours/" + name).c_str(), benchOurs, pattern, size, Watch::None)
                ->UseManualTime()->Unit(benchmark::kMillisecond);
            // The window's cost (it counts up to 800 x 600 only).
            if (size.width * size.height <= AreaLimit)
                benchmark::RegisterBenchmark(("window/" + name).c_str(), benchOurs, pattern, size,
                                             Watch::EveryCell)
                    ->UseManualTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("opencv/" + name).c_str(), benchOpenCv, pattern, size)
                ->UseManualTime()->Unit(benchmark::kMillisecond);
            agree = sameMeasurements(pattern, size) && agree;
            benchmark::RegisterBenchmark(("measured/" + name).c_str(), benchMeasured, pattern, size)
                ->UseManualTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("opencv-stats/" + name).c_str(), benchOpenCvStats, pattern, size)
                ->UseManualTime()->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("memcpy/" + sizeName(size)).c_str(), benchMemcpy, size)
            ->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    // Registering has run nothing yet, so a disagreement in any case stops the program before the
    // first timing.
    if (!agree) {
        std::fprintf(stderr, "cell counts differ from OpenCV: not timing\n");
        return 1;
    }
    TableReporter reporter;
    // The reporter passed in replaces the default console one. It has to fill up here before
    // printTable can look anything up.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter);
    benchmark::Shutdown();
    return 0;
}
