// The readers on the layouts and codecs the public conformance suites hold
// (see scripts/make_tiff_layout_fixtures.py and
// scripts/make_conformance_fixtures.py): tiled TIFF pages of every kind,
// arithmetic-coded JPEG files whole and cut short, old-style JPEG in TIFF,
// and small files that claim huge pictures. Each file read is compared
// sample by sample with a decode made by another program.

#include "analysis/files/picture_files.h"
#include "tests/analysis/picture_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace isletrix;
using namespace isletrix::testing_files;

namespace {

std::string withoutExtension(const std::string& path) { return path.substr(0, path.rfind('.')); }

int largestDifference(const Raster& a, const Raster& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max(worst, std::abs(int(a.samples[i]) - int(b.samples[i])));
    return worst;
}

// Reads `file`, checking nothing reached stderr; the refusal's message, or
// "" when it decoded into `out`.
std::string readQuietly(const std::string& file, Raster& out, int page = 0)
{
    StderrCapture err;
    std::string refusal;
    try {
        out = readRaster(file, ReadOptions{page});
    } catch (const FileError& e) {
        refusal = e.what();
    }
    EXPECT_EQ(err.text(), "") << file;
    return refusal;
}

std::vector<std::string> tiffLayouts()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fixture("tiff/layouts")))
        if (entry.path().extension() == ".tif")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TiffLayout : public testing::TestWithParam<std::string> {};

TEST_P(TiffLayout, ReadsTheSamplesItWasWrittenWith)
{
    const std::string file = fixture("tiff/layouts/" + GetParam());
    const bool secondPage = GetParam().find("-page2") != std::string::npos;
    Raster r;
    ASSERT_EQ(readQuietly(file, r, secondPage ? 1 : 0), "");
    const Raster expected = readPnm(withoutExtension(file) + ".pnm");
    EXPECT_EQ(r.width, expected.width);
    EXPECT_EQ(r.height, expected.height);
    EXPECT_EQ(r.kind, expected.kind);
    EXPECT_EQ(r.bits, expected.bits);
    EXPECT_TRUE(r.samples == expected.samples);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffLayout, testing::ValuesIn(tiffLayouts()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = withoutExtension(info.param);
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

struct JpegCase {
    const char* file;
    const char* refusal; // nullptr: decodes as its .pnm (or, without one, to black)
};

void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.file; }

class ArithmeticJpeg : public testing::TestWithParam<JpegCase> {};

TEST_P(ArithmeticJpeg, DecodesWholeFilesAndRefusesCutOnes)
{
    const JpegCase& c = GetParam();
    const std::string file = fixture(std::string("jpeg/arithmetic/") + c.file);
    Raster r;
    const std::string refusal = readQuietly(file, r);
    if (c.refusal) {
        EXPECT_EQ(refusal, file + ": " + c.refusal);
        return;
    }
    ASSERT_EQ(refusal, "");
    const std::string reference = withoutExtension(file) + ".pnm";
    if (!std::filesystem::exists(reference)) {
        EXPECT_TRUE(std::all_of(r.samples.begin(), r.samples.end(), [](std::uint16_t s) { return s == 0; }));
        return;
    }
    const Raster expected = readPnm(reference);
    EXPECT_EQ(r.kind, expected.kind);
    EXPECT_EQ(r.width, expected.width);
    EXPECT_EQ(r.height, expected.height);
    EXPECT_TRUE(r.samples == expected.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ArithmeticJpeg,
    testing::Values(JpegCase{"sequential.jpg", nullptr}, JpegCase{"progressive.jpg", nullptr},
                    JpegCase{"restarts.jpg", nullptr}, JpegCase{"grey.jpg", nullptr},
                    // Scans that end in zeros the encoder left off.
                    JpegCase{"flat-end.jpg", nullptr}, JpegCase{"flat-end-progressive.jpg", nullptr},
                    JpegCase{"black-progressive.jpg", nullptr},
                    // Cut at 2,000 of about 16,000 bytes, with and without an
                    // end marker after; the Huffman-coded twin for comparison.
                    JpegCase{"cut-with-end.jpg", "truncated JPEG file"}, JpegCase{"cut.jpg", "truncated JPEG file"},
                    JpegCase{"huffman-cut-with-end.jpg", "truncated JPEG file"},
                    JpegCase{"claims-16384.jpg", "truncated JPEG file"},
                    // A fuzzer's find: after a bad code the decoder skips the
                    // rest of the scan, making 16384 x 16384 pixels of nothing.
                    JpegCase{"bad-code-claims-16384.jpg", "broken JPEG file (Corrupt JPEG data: bad arithmetic code)"}));

TEST(OldStyleJpegTiff, ReadsThroughLibtiffCloseToTheEmbeddedJpeg)
{
    // libtiff converts the colours and upsamples itself; djpeg's decode of
    // the embedded stream is the reference.
    const struct {
        const char* file;
        int tolerance;
    } cases[] = {{"tiff/old-jpeg-1x1.tif", 3}, {"tiff/old-jpeg-2x2.tif", 12}};
    for (const auto& c : cases) {
        Raster r;
        ASSERT_EQ(readQuietly(fixture(c.file), r), "") << c.file;
        const Raster expected = readPnm(withoutExtension(fixture(c.file)) + ".pnm");
        ASSERT_EQ(r.kind, SampleKind::Rgb) << c.file;
        ASSERT_EQ(r.width, expected.width) << c.file;
        ASSERT_EQ(r.height, expected.height) << c.file;
        EXPECT_EQ(r.bits, 8) << c.file;
        EXPECT_LE(largestDifference(r, expected), c.tolerance) << c.file;
    }
}

TEST(OldStyleJpegTiff, ALayoutLibtiffCannotDecodeIsRefusedNamingOldStyleJpeg)
{
    const std::string file = fixture("tiff/old-jpeg-separated.tif");
    Raster r;
    EXPECT_EQ(readQuietly(file, r).rfind(file + ": old-style JPEG TIFF files that libtiff cannot decode", 0), 0u);
}

TEST(JbigTiff, IsRefusedByName)
{
    // libjbig ends the process when an allocation its strip header asks for
    // fails (a fuzzer's find asked for 28 GB).
    const std::string file = fixture("tiff/jbig.tif");
    Raster r;
    EXPECT_EQ(readQuietly(file, r), file + ": TIFF compression JBIG is not supported");
}

TEST(TiffWithoutPhotometricTag, GreyIsMinIsBlackAsLibtiffReadsIt)
{
    Raster r;
    ASSERT_EQ(readQuietly(fixture("tiff/no-photometric.tif"), r), "");
    ASSERT_EQ(r.kind, SampleKind::Grey);
    for (std::size_t i = 0; i < r.samples.size(); ++i)
        ASSERT_EQ(r.samples[i], i % 256) << i;
}

TEST(JpegStart, StrayBytesAfterTheStartMarkerAreABrokenJpegFile)
{
    auto bytes = fileBytes(fixture("jpeg/rgb.jpg"));
    bytes.insert(bytes.begin() + 2, {0x00, 0x13});
    const std::string message = ": broken JPEG file (no marker after the start of image)";
    try {
        decodeJpeg(bytes, "x");
        ADD_FAILURE() << "decoded";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "x" + message);
    }
    const std::string path = (std::filesystem::temp_directory_path() / "isletrix-stray-start.jpg").string();
    writeBytes(path, bytes);
    Raster r;
    EXPECT_EQ(readQuietly(path, r), path + message);
    std::filesystem::remove(path);
}

// The most memory a read of `file` takes in a child process: its resident
// peak less what it held before.
double peakMegabytesToRead(const std::string& file)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        auto kilobytes = [](const char* field) {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind(field, 0) == 0)
                    return std::stod(line.substr(std::string(field).size()));
            return 0.0;
        };
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const double before = kilobytes("VmRSS:");
        try {
            readRaster(file);
        } catch (const FileError&) {
        }
        const double grown = (kilobytes("VmHWM:") - before) / 1024.0;
        (void)!::write(pipeEnds[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    double grown = -1;
    (void)!::read(pipeEnds[0], &grown, sizeof grown);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return grown;
}

TEST(SmallFilesClaimingHugePictures, AreRefusedBeforeTakingTheMemoryTheyClaim)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer marks a whole allocation's shadow at once";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer marks a whole allocation's shadow at once";
#endif
#endif
    // Each declares between 1.5 and 2 GB of samples in a few hundred bytes;
    // the fuzzer's find, rows of 4 GB (65,527 samples a pixel).
    for (const char* file : {"tiff/claims/zstd-rgb16-16384.tif", "tiff/claims/zstd-grey16-32768.tif",
                             "tiff/claims/zstd-65527-samples-fuzzed.tif",
                             "tiff/claims/lzma-rgb16-16384.tif", "tiff/claims/fax2d-grey1-32768.tif",
                             "jpeg/arithmetic/claims-16384.jpg", "jpeg/arithmetic/bad-code-claims-16384.jpg"}) {
        Raster r;
        EXPECT_NE(readQuietly(fixture(file), r), "") << file;
        const double megabytes = peakMegabytesToRead(fixture(file));
        EXPECT_GE(megabytes, 0) << file;
        EXPECT_LT(megabytes, 32) << file;
    }
}
