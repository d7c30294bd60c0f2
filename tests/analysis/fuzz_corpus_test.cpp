// Replays the fuzzers' corpora (tests/data/fuzz/) through the decoders built
// the ordinary way: every input decodes to a consistent raster or throws
// FileError, quietly.

#include "analysis/files/picture_files.h"
#include "tests/analysis/picture_io.h"
#include "tests/fuzz/region_check.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace isletrix;
using namespace isletrix::testing_files;

namespace {

struct Corpus {
    const char* folder;
    // Throws FileError for an input it refuses; the string is the name that its messages begin
    // with.
    Raster (*decode)(std::span<const std::uint8_t>, const std::string&);
};

// GoogleTest finds this by argument-dependent lookup and prints the folder's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const Corpus& c, std::ostream* out) { *out << c.folder; }

// Gives TIFF the same signature as the other decoders while also trying the page facts and a
// second page. A FileError from any of these steps counts the whole input as refused, even if the
// first page is good.
Raster tiffFirstPage(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const TiffPageFacts facts = tiffPageFacts(bytes, name, 0);
    for (int sample : facts.channelSamples)
        EXPECT_TRUE(sample >= 0 && sample < facts.samplesPerPixel) << sample;
    // Pages count from 0, so this is the second one; its raster is dropped, as only its decoding
    // is tried.
    if (tiffPageCount(bytes, name) > 1)
        decodeTiff(bytes, name, 1);
    return decodeTiff(bytes, name, 0);
}

} // namespace

class FuzzCorpus : public testing::TestWithParam<Corpus> {};

TEST_P(FuzzCorpus, EveryInputDecodesOrIsRefused)
{
    const Corpus& c = GetParam();
    const std::filesystem::path folder = fixture(std::string("fuzz/") + c.folder);
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int inputs = 0, decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto bytes = fileBytes(entry.path().string());
        ++inputs;
        // One capture for each input, so that anything a decoding library prints is reported with
        // the file that caused it.
        StderrCapture err;
        try {
            const Raster r = c.decode(bytes, "input");
            ++decoded;
            // One sample for each channel of each pixel: a 4 by 3 RGB raster holds 36.
            EXPECT_EQ(r.samples.size(), r.area() * std::size_t(r.channels())) << entry.path();
            EXPECT_TRUE(std::all_of(r.samples.begin(), r.samples.end(),
                                    [&](std::uint16_t s) { return s <= r.maxSample(); }))
                << entry.path();
        } catch (const FileError& e) {
            // rfind from position 0 matches only at the start, so this tests the prefix. An
            // exception of another type is not caught here and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind("input: ", 0), 0u) << e.what();
        }
        EXPECT_EQ(err.text(), "") << entry.path();
    }
    // Guards against a folder that is nearly empty, or whose inputs are all refused, passing
    // without testing much.
    EXPECT_GT(inputs, 10);
    EXPECT_GT(decoded, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FuzzCorpus,
                         testing::Values(Corpus{"png", decodePng}, Corpus{"tiff", tiffFirstPage},
                                         Corpus{"jpeg", decodeJpeg}),
                         [](const testing::TestParamInfo<Corpus>& info) { return std::string(info.param.folder); });

// The same inputs read by regions, as a count in tiles reads them.
class RegionCorpus : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(RegionCorpus, RegionsHoldWhatTheWholeReaderReads)
{
    const auto& [folder, extension] = GetParam();
    for (const auto& entry : std::filesystem::directory_iterator(fixture(std::string("fuzz/") + folder))) {
        StderrCapture err;
        // The result describes the first difference found; empty text means the two readings
        // agree.
        EXPECT_EQ(regionsDifferFromWhole(fileBytes(entry.path().string()), extension), "") << entry.path();
        EXPECT_EQ(err.text(), "") << entry.path();
    }
}

// The region fuzzer's own finds: the first byte chooses the format, as there.
TEST(RegionCorpus, TheRegionFuzzersFindsReadAlike)
{
    // The order must match the region fuzzer's, or its finds go to the wrong reader. A first byte
    // of 6 gives 6 % 4 = 2, so the rest is read as .jpg.
    static const char* const Extensions[] = {".tif", ".png", ".jpg", ".bmp"};
    for (const auto& entry : std::filesystem::directory_iterator(fixture("fuzz/region"))) {
        const auto bytes = fileBytes(entry.path().string());
        // Both bytes[0] and subspan(1) need at least one byte.
        ASSERT_FALSE(bytes.empty());
        StderrCapture err;
        EXPECT_EQ(regionsDifferFromWhole(std::span(bytes).subspan(1), Extensions[bytes[0] % 4]), "") << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RegionCorpus,
                         testing::Values(std::pair{"tiff", ".tif"}, std::pair{"png", ".png"},
                                         std::pair{"jpeg", ".jpg"}, std::pair{"bmp", ".bmp"}),
                         [](const auto& info) { return std::string(info.param.first); });
