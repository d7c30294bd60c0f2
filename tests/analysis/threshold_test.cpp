/*
 * Turns small rasters, built in memory or read from data files, into black and white pictures and
 * compares the result with a plain statement of the rule or with values from other programs. The
 * path under test runs from samples to an intensity, to a histogram, to a level, to a picture
 * whose white pixels are cells, and then to a cell count. Much of it is repeated under each vector
 * instruction set, because the answer must not depend on the one in use. Later tests cover
 * conversion without a threshold and the refusal of malformed rasters.
 */
#include "analysis/count/cell_count.h"
#include "analysis/threshold/threshold.h"
#include "tests/analysis/picture_io.h"
#include "widest_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace isletrix;
using isletrix::testing_files::readPnm;

// The expected values in tests/data/threshold/ come from other programs
// (scikit-image, scipy, exact fractions): scripts/make_threshold_fixtures.py.

namespace {

// Ends in a slash; file names are appended to it directly.
const std::string DataDir = ISLETRIX_TEST_DATA_DIR "/threshold/";

// Grey cases run through all four, since a grey raster has one sample to read whichever is asked
// for.
constexpr Intensity EveryIntensity[] = {Intensity::Luma, Intensity::Red, Intensity::Green, Intensity::Blue};
constexpr CellTone BothTones[] = {CellTone::Bright, CellTone::Dark};

// Checks nothing, on purpose: the last test uses it to build rasters whose bits, size or sample
// count are wrong. A caller that wants a sound raster passes width * height * channels samples.
Raster makeRaster(SampleKind kind, int bits, int width, int height, std::vector<std::uint16_t> samples)
{
    Raster r;
    r.kind = kind;
    r.bits = bits;
    r.width = width;
    r.height = height;
    r.samples.assign(samples.begin(), samples.end());
    return r;
}

// One row of the given pixels, repeated until it is at least `minWidth`
// wide, so that vector loops and their tails both run.
Raster tiledRow(SampleKind kind, int bits, const std::vector<std::uint16_t>& samples, int minWidth = 67)
{
    // Whole copies of the pattern are appended, so the row can come out wider than asked: three
    // grey pixels give 69 for a minimum of 67. `samples` must not be empty, or the loop would not
    // end.
    const std::size_t channels = kind == SampleKind::Grey ? 1 : 3;
    std::vector<std::uint16_t> row;
    while (row.size() / channels < std::size_t(minWidth))
        row.insert(row.end(), samples.begin(), samples.end());
    const int width = int(row.size() / channels);
    return makeRaster(kind, bits, width, 1, std::move(row));
}

// '.' a white (cell) pixel, '#' a black one, '?' anything else.
std::string cellsOf(const Picture& p)
{
    // Rows follow one another without a separator, so a 5 by 2 picture gives ten characters. The
    // '?' makes a pixel that is neither black nor white fail a comparison instead of passing for
    // one of them.
    std::string s;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            s += p.pixel(x, y) == White ? '.' : p.pixel(x, y) == Black ? '#' : '?';
    return s;
}

// Repeats whole patterns until `length` is reached. tiledRow() makes its width a multiple of the
// pattern, so for such a raster the string comes out exactly as long as the row.
std::string tiled(const std::string& pattern, std::size_t length)
{
    std::string s;
    while (s.size() < length)
        s += pattern;
    return s;
}

// Expects '.' and '#' alone; another character would turn into '.'.
std::string inverted(std::string cells)
{
    for (char& c : cells)
        c = c == '.' ? '#' : '.';
    return cells;
}

// Takes the picture by value, so framing and scanning work on this function's own copy. The frame
// has to be in place before the scan.
std::int64_t countCells(Picture work)
{
    frameWorkPicture(work, work.width(), work.height());
    FillColorSource colors(1);
    return scanCells(work, colors);
}

const char* toneName(CellTone tone) { return tone == CellTone::Bright ? "bright" : "dark"; }

} // namespace

// ---------------------------------------------------------------------------
// The rule at the level: pixels of intensity level - 1, level and level + 1.

struct RuleCase {
    const char* name;
    SampleKind kind;
    int bits;
    // The intensities that must give the same cells. Colour cases name one, as their channels
    // disagree.
    std::vector<Intensity> intensities;
    std::uint32_t level;
    // One repeat of the row, interleaved for RGB, so three numbers make a pixel there.
    std::vector<std::uint16_t> samples;
    std::string brightCells; // per pixel, '.' a cell; dark cells are the others
};

// gtest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class ThresholdRuleTable : public testing::TestWithParam<RuleCase> {};

TEST_P(ThresholdRuleTable, BrightCellsAreAboveTheLevelDarkCellsAtOrBelow)
{
    const RuleCase& c = GetParam();
    const Raster raster = tiledRow(c.kind, c.bits, c.samples);
    // `widest` lives for one pass of the loop, so the comparisons inside the pass run under that
    // instruction set.
    for (VectorIsa isa : EveryVectorIsa) {
        WidestVectors widest(isa);
        for (Intensity intensity : c.intensities)
            for (CellTone tone : BothTones) {
                // Bright and dark split the pixels without overlap or gap, so one expected string
                // serves both tones.
                const std::string pattern = tone == CellTone::Bright ? c.brightCells : inverted(c.brightCells);
                // The rule's own level is left empty; the level to use is passed separately.
                EXPECT_EQ(cellsOf(thresholdPicture(raster, {tone, intensity, {}}, c.level)),
                          tiled(pattern, std::size_t(raster.width)))
                    << "isa " << int(isa) << ", intensity " << int(intensity) << ", " << toneName(tone);
            }
    }
}

// A vector copy of the array above, in the form RuleCase stores.
const std::vector<Intensity> AnyIntensity(std::begin(EveryIntensity), std::end(EveryIntensity));

// The weighted sums in the luma rows are 299 R + 587 G + 114 B, in thousandths. For 255, 20, 101
// that is 76245 + 11740 + 11514 = 99499, which rounds to 99. The levels of 0xFFFFFFFF guard the
// comparison itself: one written as "at least level + 1" would wrap to 0 and make every pixel a
// cell.
INSTANTIATE_TEST_SUITE_P(
    Threshold, ThresholdRuleTable,
    testing::Values(
        // A grey raster reads the grey sample whatever the intensity.
        RuleCase{"grey8", SampleKind::Grey, 8, AnyIntensity, 100, {99, 100, 101}, "##."},
        RuleCase{"grey12", SampleKind::Grey, 12, AnyIntensity, 4094, {4093, 4094, 4095, 0}, "##.#"},
        RuleCase{"grey16", SampleKind::Grey, 16, AnyIntensity, 40000, {39999, 40000, 40001, 0, 65535}, "##.#."},
        RuleCase{"grey1", SampleKind::Grey, 1, AnyIntensity, 0, {0, 1}, "#."},
        RuleCase{"grey8 level at the maximum", SampleKind::Grey, 8, AnyIntensity, 255, {0, 254, 255}, "###"},
        RuleCase{"grey16 level far above", SampleKind::Grey, 16, AnyIntensity, 0xFFFFFFFF, {0, 65535}, "##"},
        // The other channels say the opposite, so reading the wrong one shows.
        RuleCase{"red8", SampleKind::Rgb, 8, {Intensity::Red}, 100, {99, 255, 255, 100, 0, 0, 101, 0, 0}, "##."},
        RuleCase{"green8", SampleKind::Rgb, 8, {Intensity::Green}, 100, {255, 99, 255, 0, 100, 0, 0, 101, 0}, "##."},
        RuleCase{"blue8", SampleKind::Rgb, 8, {Intensity::Blue}, 100, {255, 255, 99, 0, 0, 100, 0, 0, 101}, "##."},
        RuleCase{"red16", SampleKind::Rgb, 16, {Intensity::Red}, 40000,
                 {39999, 65535, 65535, 40000, 0, 0, 40001, 0, 0}, "##."},
        RuleCase{"green16", SampleKind::Rgb, 16, {Intensity::Green}, 40000,
                 {65535, 39999, 65535, 0, 40000, 0, 0, 40001, 0}, "##."},
        RuleCase{"blue16", SampleKind::Rgb, 16, {Intensity::Blue}, 40000,
                 {65535, 65535, 39999, 0, 0, 40000, 0, 0, 40001}, "##."},
        // Weighted sums 99 499, 99 500, 100 499 and 100 500: luma 99, 100
        // (a half, rounded up), 100 and 101 (a half).
        RuleCase{"luma8", SampleKind::Rgb, 8, {Intensity::Luma}, 100,
                 {255, 20, 101, 253, 15, 132, 253, 0, 218, 254, 16, 133}, "###."},
        // Weighted sums 29 999 499, 29 999 500, 30 000 499 and 30 000 500.
        RuleCase{"luma16", SampleKind::Rgb, 16, {Intensity::Luma}, 30000,
                 {65535, 5082, 65100, 65535, 5015, 65445, 65535, 5000, 65531, 65535, 5047, 65289}, "###."},
        // Luma 0 (0.456 rounds down) and 1 (0.570 rounds up).
        RuleCase{"luma16 level 0", SampleKind::Rgb, 16, {Intensity::Luma}, 0, {0, 0, 0, 0, 0, 4, 0, 0, 5}, "##."},
        RuleCase{"luma16 level at the maximum", SampleKind::Rgb, 16, {Intensity::Luma}, 65535,
                 {65535, 65535, 65535, 0, 0, 0}, "##"},
        RuleCase{"luma16 level far above", SampleKind::Rgb, 16, {Intensity::Luma}, 0xFFFFFFFF,
                 {65535, 65535, 65535}, "#"}));

TEST(ThresholdPicture, DrawsIntoAPictureOfAnySizeAndCoversEveryPixel)
{
    // The values sit on both sides of the level: 200 is not above 200 and stays black, 201 is
    // white.
    const Raster raster = makeRaster(SampleKind::Grey, 8, 5, 2, {0, 9, 200, 201, 255, 255, 201, 200, 9, 0});
    // A wrong size and an odd colour to begin with. A pixel left undrawn would show as '?' in the
    // string below.
    Picture out(3, 7, rgb(1, 2, 3));
    thresholdPicture(raster, {CellTone::Bright, Intensity::Luma, {}}, 200, out);
    EXPECT_EQ(out.width(), 5);
    EXPECT_EQ(out.height(), 2);
    EXPECT_EQ(cellsOf(out), "###....###");
}

TEST(ThresholdPicture, EmptyRasterGivesAnEmptyPicture)
{
    // A raster of 0 by 0 with no samples is valid, unlike the malformed ones at the end. Its
    // picture is empty and its automatic level is 0.
    const Raster raster = makeRaster(SampleKind::Rgb, 16, 0, 0, {});
    EXPECT_TRUE(thresholdPicture(raster, {}, 5).isEmpty());
    EXPECT_EQ(thresholdLevel(raster, {}), 0u);
}

// Samples spread over every value, drawn and counted against a
// pixel-by-pixel reading of the rule, with each vector width.
TEST(ThresholdPicture, SpreadPicturesMatchThePixelByPixelRule)
{
    // 1021 is odd, so a row does not fill a whole number of vectors: with 16 pixels at a time, 63
    // vectors leave 13 pixels for the tail.
    const int width = 1021;
    const int height = 67;
    struct Case {
        SampleKind kind;
        int bits;
        ThresholdRule rule;
        std::uint32_t level;
    };
    const Case cases[] = {
        {SampleKind::Grey, 16, {CellTone::Bright, Intensity::Luma, {}}, 30000},
        {SampleKind::Rgb, 8, {CellTone::Dark, Intensity::Luma, {}}, 97},
    };
    for (const Case& c : cases) {
        Raster raster = makeRaster(c.kind, c.bits, width, height, {});
        // The largest sample has all its bits set, which lets it serve as a mask below.
        const std::uint32_t mask = raster.maxSample();
        raster.samples.resize(raster.area() * std::size_t(raster.channels()));
        // Multiplying by a large odd constant scatters neighbouring indices over the range and
        // gives the same samples on each run, so a failure can be repeated.
        for (std::size_t i = 0; i < raster.samples.size(); ++i)
            raster.samples[i] = std::uint16_t((i * 2654435761u >> 7) & mask);

        // The expected histogram and cells are worked out once, one pixel at a time with luma(),
        // and then serve every instruction set.
        std::vector<std::uint64_t> histogram(std::size_t(mask) + 1);
        std::vector<bool> cell(raster.area());
        for (std::size_t p = 0; p < raster.area(); ++p) {
            const std::uint16_t* s = raster.samples.data() + p * std::size_t(raster.channels());
            const std::uint32_t v = c.kind == SampleKind::Grey ? s[0] : luma(s[0], s[1], s[2]);
            ++histogram[v];
            // The level itself belongs to the dark side: with level 97, a luma of 97 is a dark
            // cell and 98 is not.
            cell[p] = c.rule.cells == CellTone::Bright ? v > c.level : v <= c.level;
        }
        for (VectorIsa isa : EveryVectorIsa) {
            WidestVectors widest(isa);
            EXPECT_EQ(intensityHistogram(raster, c.rule.intensity), histogram);
            const Picture picture = thresholdPicture(raster, c.rule, c.level);
            // Wrong pixels are counted and compared once. A broken loop then gives one message per
            // run, not up to 68407 of them.
            std::size_t wrong = 0;
            for (std::size_t p = 0; p < raster.area(); ++p)
                wrong += picture.data()[p] != (cell[p] ? White : Black);
            EXPECT_EQ(wrong, 0u) << "bits " << c.bits << ", isa " << int(isa);
        }
    }
}

// ---------------------------------------------------------------------------
// Luma against exact fractions, halves rounded up, at the extremes of 16 bits.

TEST(Luma, MatchesExactRoundingOnSixteenBitExtremes)
{
    // Each line holds red, green, blue and the luma expected of them.
    std::ifstream file(DataDir + "luma.txt");
    ASSERT_TRUE(file) << DataDir;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint32_t> expected;
    std::uint32_t r, g, b, l;
    while (file >> r >> g >> b >> l) {
        EXPECT_EQ(luma(r, g, b), l) << r << " " << g << " " << b;
        // The same pixels are gathered into one row, so the raster code is checked on the values
        // that luma() was checked on alone.
        samples.insert(samples.end(), {std::uint16_t(r), std::uint16_t(g), std::uint16_t(b)});
        expected.push_back(l);
    }
    // Reading stops at the end of the file or at a line that does not parse. The minimum keeps a
    // short or damaged file from passing.
    ASSERT_GT(expected.size(), 500u);
    const Raster raster = makeRaster(SampleKind::Rgb, 16, int(expected.size()), 1, samples);

    std::vector<std::uint64_t> histogram(65536);
    for (std::uint32_t v : expected)
        ++histogram[v];
    EXPECT_EQ(intensityHistogram(raster, Intensity::Luma), histogram);

    // Every pixel at the levels either side of each luma present.
    for (VectorIsa isa : EveryVectorIsa) {
        WidestVectors widest(isa);
        // At level - 1 the pixels of that luma are bright, and at level they are not, which pins
        // the comparison from both sides. For a luma of 0, level - 1 wraps to the largest 32-bit
        // value; `want` is built from the same number, so no pixel is bright in either.
        for (std::uint32_t level : expected)
            for (std::uint32_t at : {level - 1, level}) {
                std::string want;
                for (std::uint32_t v : expected)
                    want += v > at ? '.' : '#';
                const Picture bright = thresholdPicture(raster, {CellTone::Bright, Intensity::Luma, {}}, at);
                // ASSERT stops at the first mismatch. The strings are as long as the file, and
                // there are two comparisons for each of its pixels.
                ASSERT_EQ(cellsOf(bright), want) << "isa " << int(isa) << ", level " << at;
            }
    }
}

// ---------------------------------------------------------------------------
// Histograms and Otsu's level against scikit-image.

namespace {

struct OtsuFixture {
    int bits = 0;
    std::uint32_t level = 0;
    std::vector<std::uint64_t> histogram;
    // Holds one entry per counted pixel, so its length is the sum of the histogram.
    std::vector<std::uint16_t> samples; // the histogram's values, in order
};

// The file starts with two labelled numbers, the bits and the level, followed by pairs of value
// and count. The labels are read past and not compared.
OtsuFixture readOtsuFixture(const std::string& name)
{
    std::ifstream file(DataDir + "otsu-" + name + ".txt");
    OtsuFixture f;
    std::string key;
    // Throws because a function that returns a value cannot use ASSERT; gtest reports the
    // exception as a failure of the test that asked.
    if (!(file >> key >> f.bits >> key >> f.level))
        throw std::runtime_error("cannot read otsu-" + name);
    f.histogram.assign(std::size_t(1) << f.bits, 0);
    std::size_t value, count;
    while (file >> value >> count) {
        // at() throws for a value beyond the depth the file declares, where [] would write past
        // the table.
        f.histogram.at(value) = count;
        f.samples.insert(f.samples.end(), count, std::uint16_t(value));
    }
    return f;
}

} // namespace

class OtsuAgainstScikitImage : public testing::TestWithParam<const char*> {};

TEST_P(OtsuAgainstScikitImage, LevelMatches)
{
    const OtsuFixture f = readOtsuFixture(GetParam());
    // The histogram goes straight to otsuLevel(), so a failure here lies in the level and not in
    // the counting of samples.
    EXPECT_EQ(otsuLevel(f.histogram), f.level);
}

// The variances then need more than 128 bits, and the ties are still exact
// (an odd factor, so that no product ends in 128 zero bits): the level must
// not move.
TEST_P(OtsuAgainstScikitImage, LevelStaysWhenEveryCountIsMultiplied)
{
    OtsuFixture f = readOtsuFixture(GetParam());
    // The products must still fit 64 bits, which holds for counts up to about 21 million. Scaling
    // all counts alike leaves the best split where it was, ties included.
    const std::uint64_t factor = 847288609443; // 3^25
    for (std::uint64_t& count : f.histogram)
        count *= factor;
    EXPECT_EQ(otsuLevel(f.histogram), f.level);
}

// The same values as grey samples and in one RGB channel: the histogram is
// the fixture's, and the automatic level is skimage's.
TEST_P(OtsuAgainstScikitImage, HistogramAndAutomaticLevelOfARaster)
{
    const OtsuFixture f = readOtsuFixture(GetParam());
    const int n = int(f.samples.size());
    const Raster grey = makeRaster(SampleKind::Grey, f.bits, n, 1, f.samples);
    // Blue is asked of a grey raster on purpose: the request must not change which sample is read.
    EXPECT_EQ(intensityHistogram(grey, Intensity::Blue), f.histogram);
    EXPECT_EQ(thresholdLevel(grey, {CellTone::Bright, Intensity::Luma, {}}), f.level);

    std::vector<std::uint16_t> rgb;
    const std::uint16_t top = std::uint16_t((1u << f.bits) - 1);
    // Red is constant and blue runs opposite to green, so a histogram taken from the wrong channel
    // differs from the fixture's. Dark is asked for below and bright above: the automatic level
    // does not depend on the tone.
    for (std::uint16_t v : f.samples)
        rgb.insert(rgb.end(), {top, v, std::uint16_t(top - v)});
    const Raster colour = makeRaster(SampleKind::Rgb, f.bits, n, 1, rgb);
    EXPECT_EQ(intensityHistogram(colour, Intensity::Green), f.histogram);
    EXPECT_EQ(thresholdLevel(colour, {CellTone::Dark, Intensity::Green, {}}), f.level);
}

// Each name completes "otsu-<name>.txt" in the data folder. A name added here needs its file
// there, or the reader throws.
INSTANTIATE_TEST_SUITE_P(Threshold, OtsuAgainstScikitImage,
                         testing::Values("bimodal8", "skewed8", "trimodal12", "bimodal16", "twelve-in-16", "tiny",
                                         "two-values", "one-value", "one-bit", "tie", "tie16", "uneven-tie",
                                         "uneven-tie16"));

// 13 to 15 bits count into their own tables too; a sample past the maximum
// (which a raster should not hold) lands in the top bin, not past it.
TEST(IntensityHistogram, FourteenBitsWithASampleOutOfRange)
{
    std::vector<std::uint16_t> samples;
    // i % 5 * 4000 runs through 0, 4000, 8000, 12000 and 16000, eight times each over the 40
    // samples.
    for (int i = 0; i < 40; ++i)
        samples.push_back(std::uint16_t(i % 5 * 4000));
    // Fourteen bits end at 16383, so this sample must be counted in bin 16383, the last of the
    // 16384.
    samples.push_back(20000);
    std::vector<std::uint64_t> want(16384);
    want[0] = want[4000] = want[8000] = want[12000] = want[16000] = 8;
    want[16383] = 1;
    EXPECT_EQ(intensityHistogram(makeRaster(SampleKind::Grey, 14, int(samples.size()), 1, samples), Intensity::Red),
              want);
}

TEST(OtsuLevel, NoPixelsGiveLevelZero)
{
    // A histogram without bins and one whose bins are all zero give the same answer.
    EXPECT_EQ(otsuLevel({}), 0u);
    EXPECT_EQ(otsuLevel(std::vector<std::uint64_t>(256)), 0u);
    EXPECT_EQ(otsuLevel(std::vector<std::uint64_t>(65536)), 0u);
}

TEST(ThresholdLevel, AGivenLevelIsUsedAsItIs)
{
    // Level 300 is beyond what 8 bits can hold and comes back unchanged, without being cut to 255.
    // Left to choose, the code takes 0, the lower of the two values.
    const Raster raster = makeRaster(SampleKind::Grey, 8, 2, 1, {0, 255});
    EXPECT_EQ(thresholdLevel(raster, {CellTone::Bright, Intensity::Luma, 300}), 300u);
    EXPECT_EQ(thresholdLevel(raster, {CellTone::Bright, Intensity::Luma, {}}), 0u);
}

// ---------------------------------------------------------------------------
// Thresholded pictures counted, against scipy's 4-connected labelling.

TEST(ThresholdCount, MatchesAnIndependentLabelling)
{
    std::ifstream file(DataDir + "counts.txt");
    ASSERT_TRUE(file);
    const std::map<std::string, Intensity> intensities = {
        {"luma", Intensity::Luma}, {"red", Intensity::Red}, {"green", Intensity::Green}, {"blue", Intensity::Blue}};
    // Pictures are kept by name, so one that several lines mention is read from disk once.
    std::map<std::string, Raster> rasters;
    std::string name, tone, intensity, how;
    std::uint32_t level = 0;
    std::int64_t cells = 0;
    int cases = 0;
    // A line gives the picture, tone, intensity, how the level is set, the level and the number of
    // cells.
    while (file >> name >> tone >> intensity >> how >> level >> cells) {
        SCOPED_TRACE(name + " " + tone + " " + intensity + " " + how);
        if (!rasters.count(name))
            rasters[name] = readPnm(DataDir + name);
        const Raster& raster = rasters[name];
        // A tone other than "bright" counts as dark, while an unknown intensity makes at() throw.
        ThresholdRule rule{tone == "bright" ? CellTone::Bright : CellTone::Dark, intensities.at(intensity), {}};
        // For "given" the rule carries the level, and thresholdLevel() must hand it back.
        // Otherwise the rule stays empty, and the level computed from the picture has to equal the
        // one in the file.
        if (how == "given")
            rule.level = level;
        EXPECT_EQ(thresholdLevel(raster, rule), level);
        EXPECT_EQ(countCells(thresholdPicture(raster, rule, level)), cells);
        ++cases;
    }
    // A line that does not parse ends the loop early without an error; the fixed number of cases
    // reveals that.
    EXPECT_EQ(cases, 9);
}

// ---------------------------------------------------------------------------
// Conversions without a threshold.

struct ConversionCase {
    const char* name;
    SampleKind kind;
    int bits;
    std::vector<std::uint16_t> samples;
    // The colours expected, one per pixel. Their number also sets the width of the row.
    std::vector<Color> pixels;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

// Copies the pixels out, so it can be given a temporary picture: the result does not point into
// it.
std::vector<Color> pixelsOf(const Picture& p) { return {p.data(), p.data() + p.area()}; }

Color grey(std::uint8_t v) { return rgb(v, v, v); }

class ToPictureTable : public testing::TestWithParam<ConversionCase> {};

TEST_P(ToPictureTable, SamplesBecomeTheCountedColours)
{
    const ConversionCase& c = GetParam();
    // The raster is one row as wide as the expected list, so an RGB case needs three samples for
    // each colour it lists.
    const int width = int(c.pixels.size());
    EXPECT_EQ(pixelsOf(toPicture(makeRaster(c.kind, c.bits, width, 1, c.samples))), c.pixels);
}

// Above 8 bits the top 8 bits are kept, except that 255 is reserved for the largest sample: in 12
// bits, 4080 >> 4 would be 255 but becomes 254, and 4095 alone is 255. White is what gets counted,
// so a pixel that is nearly white must not round up to it. The RGB case holds each channel to the
// same rule.
INSTANTIATE_TEST_SUITE_P(
    Threshold, ToPictureTable,
    testing::Values(
        ConversionCase{"8-bit grey as it is", SampleKind::Grey, 8, {0, 1, 127, 254, 255},
                       {grey(0), grey(1), grey(127), grey(254), White}},
        ConversionCase{"9-bit: top 8 bits, only the maximum white", SampleKind::Grey, 9, {0, 1, 2, 509, 510, 511},
                       {grey(0), grey(0), grey(1), grey(254), grey(254), White}},
        ConversionCase{"12-bit", SampleKind::Grey, 12, {0, 15, 16, 4063, 4064, 4080, 4094, 4095},
                       {grey(0), grey(0), grey(1), grey(253), grey(254), grey(254), grey(254), White}},
        ConversionCase{"16-bit", SampleKind::Grey, 16, {255, 256, 32768, 65023, 65024, 65280, 65534, 65535},
                       {grey(0), grey(1), grey(128), grey(253), grey(254), grey(254), grey(254), White}},
        ConversionCase{"16-bit RGB in channel order", SampleKind::Rgb, 16,
                       {65535, 32768, 0, 65535, 65535, 65534, 65535, 65535, 65535},
                       {rgb(255, 128, 0), rgb(255, 255, 254), White}},
        ConversionCase{"2-bit widened to the nearest", SampleKind::Grey, 2, {0, 1, 2, 3},
                       {grey(0), grey(85), grey(170), White}}));

TEST(ToPicture, NarrowSamplesWidenToTheNearestOf255)
{
    for (int bits = 1; bits < 8; ++bits) {
        const std::uint32_t maximum = (1u << bits) - 1;
        std::vector<std::uint16_t> samples;
        std::vector<Color> want;
        for (std::uint32_t v = 0; v <= maximum; ++v) {
            samples.push_back(std::uint16_t(v));
            // `maximum` is odd, so the quotient cannot end in exactly one half and the way lround
            // breaks ties does not matter. With 3 bits, 1 gives 36.43 and so 36.
            want.push_back(grey(std::uint8_t(std::lround(v * 255.0 / maximum))));
        }
        EXPECT_EQ(pixelsOf(toPicture(makeRaster(SampleKind::Grey, bits, int(samples.size()), 1, samples))), want)
            << bits << " bits";
    }
}

// A 16-bit near-white pixel between two white ones keeps them two cells.
TEST(ToPicture, NearWhiteSixteenBitPixelsAreNoCells)
{
    // 65534 becomes grey 254 and parts the white pixels into two cells. 65535 is white and joins
    // the three into one.
    for (const auto& [between, cells] : {std::pair{std::uint16_t(65534), 2}, std::pair{std::uint16_t(65535), 1}}) {
        const std::vector<std::uint16_t> samples = {
            0, 0,     0,       0,     0, //
            0, 65535, between, 65535, 0, //
            0, 0,     0,       0,     0,
        };
        EXPECT_EQ(countCells(toPicture(makeRaster(SampleKind::Grey, 16, 5, 3, samples))), cells) << between;
    }
}

// Uses the same case type as the table above, but its colours are those for showing a picture and
// not for counting it.
class ToDisplayPictureTable : public testing::TestWithParam<ConversionCase> {};

TEST_P(ToDisplayPictureTable, DeepPicturesAreStretchedOverTheirOwnRange)
{
    const ConversionCase& c = GetParam();
    const int width = int(c.pixels.size());
    EXPECT_EQ(pixelsOf(toDisplayPicture(makeRaster(c.kind, c.bits, width, 1, c.samples))), c.pixels);
}

// The darkest sample over all channels maps to 0 and the brightest to 255: in the RGB case the
// range is 100 to 300, so 200 gives 127.5 and rounds to 128. A flat picture has no range to
// stretch and falls back to the counting conversion, 30000 >> 8 = 117. Pictures of 8 bits or fewer
// are not stretched either: 4-bit samples are multiplied by 17.
INSTANTIATE_TEST_SUITE_P(
    Threshold, ToDisplayPictureTable,
    testing::Values(
        // 1500 is 63.75 of 255 from 1000 to 2000 (64); 2000 is 127.5 (128).
        ConversionCase{"16-bit grey from darkest to brightest", SampleKind::Grey, 16, {1000, 1500, 2000, 3000},
                       {grey(0), grey(64), grey(128), White}},
        // One range for all channels: green alone spans 100..200 but is not
        // stretched on its own.
        ConversionCase{"12-bit RGB over all channels", SampleKind::Rgb, 12, {100, 200, 300, 300, 100, 200},
                       {rgb(0, 128, 255), rgb(255, 0, 128)}},
        ConversionCase{"flat 16-bit as counted", SampleKind::Grey, 16, {30000, 30000}, {grey(117), grey(117)}},
        ConversionCase{"flat white 16-bit", SampleKind::Grey, 16, {65535}, {White}},
        ConversionCase{"8-bit not stretched", SampleKind::Grey, 8, {10, 20}, {grey(10), grey(20)}},
        ConversionCase{"4-bit as counted", SampleKind::Grey, 4, {1, 2}, {grey(17), grey(34)}}));

// ---------------------------------------------------------------------------

TEST(RasterCheck, BrokenRastersAreRefusedEverywhere)
{
    struct Broken {
        const char* name;
        Raster raster;
    };
    // Each raster breaks one rule: bits lie within 1 to 16, the size is not negative, and the
    // samples number exactly width * height * channels. Two RGB pixels need six samples and get
    // three; two grey ones need two and get three.
    const Broken cases[] = {
        {"0 bits", makeRaster(SampleKind::Grey, 0, 1, 1, {0})},
        {"17 bits", makeRaster(SampleKind::Grey, 17, 1, 1, {0})},
        {"too few samples", makeRaster(SampleKind::Rgb, 8, 2, 1, {1, 2, 3})},
        {"too many samples", makeRaster(SampleKind::Grey, 8, 2, 1, {1, 2, 3})},
        {"negative width", makeRaster(SampleKind::Grey, 8, -1, 1, {})},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry point has to check the raster for itself, since a caller may start with
        // whichever of the five it needs. Sizes that disagree with the samples would otherwise
        // send a loop past the end of the data.
        EXPECT_THROW(intensityHistogram(c.raster, Intensity::Luma), std::invalid_argument);
        EXPECT_THROW(thresholdLevel(c.raster, {}), std::invalid_argument);
        EXPECT_THROW(thresholdPicture(c.raster, {}, 0), std::invalid_argument);
        EXPECT_THROW(toPicture(c.raster), std::invalid_argument);
        EXPECT_THROW(toDisplayPicture(c.raster), std::invalid_argument);
    }
}
