// The count's memory, seen through this binary's own operator new: what it
// allocates on thin pictures, and what it does when an allocation fails.
// (HugePageAllocator takes its big tables from aligned operator new, so they
// are seen here too.)

#include "analysis/count/cell_count.h"
#include "analysis/measure/measure_cells.h"
#include "counting_heap.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>

using namespace isletrix;

namespace {

constexpr std::uint64_t Seed = 99;

enum class Content { FramedWhite, OddColumns, Noise, FramedNoise, Comb, Ladder };

// OddColumns: white columns 1, 3, 5... below row 0, each a run of its own on
// every row: the most runs a picture can have. Comb: row 1 white with teeth
// above and below it in the odd columns: filling the row queues every tooth
// at once.
// Ladder: two white rails joined on every even row: the fill queues the run
// it does not follow on every rung.
Picture make(int w, int h, Content content)
{
    Picture p(w, h, Black);
    std::mt19937 random(unsigned(w) * 7919u + unsigned(h));
    std::bernoulli_distribution white(0.5);
    for (int y = 0; y < h; ++y) {
        Color* row = p.row(y);
        for (int x = 0; x < w; ++x) {
            switch (content) {
            case Content::FramedWhite: row[x] = White; break;
            case Content::OddColumns: row[x] = y > 0 && x % 2 == 1 ? White : Black; break;
            case Content::Noise:
            case Content::FramedNoise: row[x] = white(random) ? White : Black; break;
            case Content::Comb: row[x] = x > 0 && (y == 1 || x % 2 == 1) ? White : Black; break;
            case Content::Ladder:
                row[x] = y > 0 && x > 0 && x < w - 1 && (x == 1 || x == w - 2 || y % 2 == 0) ? White : Black;
                break;
            }
        }
    }
    if (content == Content::FramedWhite || content == Content::FramedNoise)
        frameWorkPicture(p, w, h);
    return p;
}

struct Shape {
    int width;
    int height;
    Content content;
};

std::string shapeName(const testing::TestParamInfo<Shape>& info)
{
    const char* contents[] = {"FramedWhite", "OddColumns", "Noise", "FramedNoise", "Comb", "Ladder"};
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height)
        + contents[int(info.param.content)];
}

class CountMemory : public testing::TestWithParam<Shape> {};

// Whatever the shape, the count's own tables stay within one and a half
// times the picture's buffer, so that with the picture the count never needs
// more than two and a half times it (2 MiB pages of the big tables
// included). About 4 M pixels each.
TEST_P(CountMemory, StaysWithinHalfAgainThePictureOnEveryShape)
{
    const Shape s = GetParam();
    Picture work = make(s.width, s.height, s.content);
    const double buffer = 4.0 * double(work.area());
    FillColorSource colors(Seed);
    countingheap::resetPeak();
    const long long before = countingheap::liveBytes();
    scanCells(work, colors);
    const long long after = countingheap::liveBytes();
    const double used = double(countingheap::peakBytes() - before);
    EXPECT_LE(used, 1.5 * buffer)
        << used / buffer << " times the picture's " << buffer / double(1 << 20) << " MiB";
    EXPECT_EQ(after, before);
}

const Shape Shapes[] = {
    {1, 1 << 22, Content::FramedWhite},     {1 << 22, 1, Content::FramedWhite},
    {2, 1 << 21, Content::FramedWhite},     {1 << 21, 2, Content::FramedWhite},
    {2, 1 << 21, Content::OddColumns},      {1 << 21, 2, Content::OddColumns},
    {3, 1398101, Content::Noise},           {1398101, 3, Content::Noise},
    {31, 135300, Content::OddColumns},      {32, 131072, Content::OddColumns},
    {33, 127100, Content::OddColumns},      {65, 64527, Content::OddColumns},
    {64527, 65, Content::OddColumns},       {131072, 63, Content::OddColumns},
    {65, 64527, Content::Noise},            {2048, 2048, Content::OddColumns},
    {1398101, 3, Content::Comb},            {5, 838860, Content::Ladder},
    {2048, 2048, Content::Comb},
};

INSTANTIATE_TEST_SUITE_P(Shapes, CountMemory, testing::ValuesIn(Shapes), shapeName);

// Counts, Pictures: progress that looks at the count or at the picture;
// Measured: the count with every cell measured and a filter.
enum class Watch { None, Counts, Pictures, Measured };

struct FailureCase {
    const char* name;
    int width;
    int height;
    Content content;
    Watch watch;
};

class CountOutOfMemory : public testing::TestWithParam<FailureCase> {};

std::int64_t count(Picture& work, Watch watch)
{
    FillColorSource colors(Seed);
    std::int64_t calls = 0;
    std::int64_t seen = 0;
    // Looks at the picture without allocating.
    const auto look = [&](std::int64_t, const ProgressView& view) {
        ++calls;
        if (watch == Watch::Pictures)
            seen += view.picture().pixel(1, 1) != CellColor;
    };
    if (watch == Watch::None)
        return scanCells(work, colors);
    if (watch == Watch::Measured)
        return scanAndMeasureCells(work, colors, {{2, std::nullopt, true}, nullptr}).kept;
    return scanCells(work, colors, look);
}

// Every allocation of a full count is made to fail in turn: each failure
// must come out of scanCells as std::bad_alloc, leave nothing allocated and
// leave a picture of the same size that counts again; the count that
// finally gets all it asks for gives the same result as an undisturbed one.
TEST_P(CountOutOfMemory, EveryFailedAllocationReachesTheCaller)
{
    const FailureCase c = GetParam();
    const Picture picture = make(c.width, c.height, c.content);
    Picture expected = picture;
    const std::int64_t cells = count(expected, c.watch);

    int failures = 0;
    for (long long k = 1;; ++k) {
        ASSERT_LT(k, 100000) << "the count never completes";
        Picture work = picture;
        const long long before = countingheap::liveBytes();
        bool threw = false;
        std::int64_t counted = -1;
        countingheap::failAllocation(k);
        try {
            counted = count(work, c.watch);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = countingheap::failed();
        countingheap::failAllocation(0);
        const long long after = countingheap::liveBytes();
        ASSERT_EQ(threw, failed) << "allocation " << k;
        EXPECT_EQ(after, before) << "allocation " << k << " leaves memory behind";
        if (!failed) {
            EXPECT_EQ(counted, cells);
            EXPECT_TRUE(samePixels(work, expected));
            break;
        }
        ++failures;
        ASSERT_EQ(work.width(), c.width);
        ASSERT_EQ(work.height(), c.height);
        Picture again = picture;
        EXPECT_EQ(count(again, c.watch), cells) << "after allocation " << k << " failed";
    }
    EXPECT_GT(failures, 0);
}

// The fast count with and without progress, the plain count (asked for the
// picture, or unframed), narrow and short pictures, a picture big enough
// for two threads, and the count with measurements and a filter (measured
// on the count's thread, on a thread of its own, and by the plain fill).
const FailureCase FailureCases[] = {
    {"Labelled", 300, 200, Content::FramedNoise, Watch::None},
    {"LabelledWithProgress", 300, 200, Content::FramedNoise, Watch::Counts},
    {"PlainForPictures", 300, 200, Content::FramedNoise, Watch::Pictures},
    {"PlainUnframed", 300, 200, Content::Noise, Watch::None},
    {"Narrow", 5, 3000, Content::Noise, Watch::Counts},
    {"Short", 3000, 5, Content::Noise, Watch::Counts},
    {"TwoThreads", 2100, 2011, Content::OddColumns, Watch::None},
    {"Measured", 300, 200, Content::FramedNoise, Watch::Measured},
    {"MeasuredBesidePainting", 400, 300, Content::FramedNoise, Watch::Measured},
    {"MeasuredNarrow", 5, 3000, Content::Noise, Watch::Measured},
};

INSTANTIATE_TEST_SUITE_P(Counts, CountOutOfMemory, testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
