#include "analysis/threshold/threshold.h"
#include "analysis/threshold/threshold_methods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace isletrix;

// The expected levels in tests/data/threshold_methods/ are scikit-image's and
// ImageJ's own answers on the same pictures (scripts/make_threshold_method_fixtures.py).
// They are met exactly: each method repeats its peer's arithmetic, so no case
// needs a tolerance, not even on ties or plateaus. bench/threshold_methods_check.py
// points ISLETRIX_THRESHOLD_METHODS_DATA at a freshly made set.

namespace {

std::string dataDir()
{
    if (const char* dir = std::getenv("ISLETRIX_THRESHOLD_METHODS_DATA"))
        return std::string(dir) + "/";
    return ISLETRIX_TEST_DATA_DIR "/threshold_methods/";
}

struct Case {
    int bits = 8;
    std::vector<std::uint64_t> histogram;
};

// histograms.txt: "name bits value:count ...".
std::map<std::string, Case> readCases()
{
    std::ifstream in(dataDir() + "histograms.txt");
    EXPECT_TRUE(in) << dataDir() << "histograms.txt";
    std::map<std::string, Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, pair;
        Case c;
        fields >> name >> c.bits;
        c.histogram.assign(std::size_t(1) << c.bits, 0);
        while (fields >> pair) {
            const std::size_t colon = pair.find(':');
            c.histogram.at(std::stoul(pair.substr(0, colon))) = std::stoull(pair.substr(colon + 1));
        }
        cases[name] = std::move(c);
    }
    return cases;
}

struct Expected {
    std::string name, method, level, skimage, imagej;
};

// expected.csv: "case,method,level,skimage,imagej".
std::vector<Expected> readExpected()
{
    std::ifstream in(dataDir() + "expected.csv");
    EXPECT_TRUE(in) << dataDir() << "expected.csv";
    std::vector<Expected> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ','))
            f.push_back(field);
        f.resize(5);
        rows.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return rows;
}

std::vector<std::uint64_t> histogramOf(int bits, const std::map<std::uint32_t, std::uint64_t>& counts)
{
    std::vector<std::uint64_t> h(std::size_t(1) << bits, 0);
    for (const auto& [value, count] : counts)
        h[value] = count;
    return h;
}

} // namespace

TEST(ThresholdMethods, NamesAndOrder)
{
    const std::vector<std::string> names = {"otsu",     "li",         "triangle",   "isodata",      "mean",
                                            "minimum",  "yen",        "huang",      "intermodes",   "moments",
                                            "percentile", "maxentropy", "renyientropy", "shanbhag", "minerror"};
    const auto methods = thresholdMethods();
    ASSERT_EQ(methods.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(thresholdMethodName(methods[i]), names[i]);
        EXPECT_EQ(thresholdMethodNamed(names[i]), methods[i]) << names[i];
    }
    for (const char* unknown : {"", "Otsu", "OTSU", " otsu", "otsu ", "default", "ij_isodata", "huang2", "minimumx"})
        EXPECT_FALSE(thresholdMethodNamed(unknown).has_value()) << '"' << unknown << '"';
}

// Every method on every case against the program it follows: scikit-image
// for otsu, li, triangle, isodata, mean, minimum and yen, ImageJ for the rest.
TEST(ThresholdMethods, AgreeWithScikitImageAndImageJ)
{
    const auto cases = readCases();
    const auto rows = readExpected();
    ASSERT_FALSE(cases.empty());
    std::map<std::string, std::map<std::string, std::uint32_t>> ours;
    std::map<std::string, int> checked;
    for (const Expected& row : rows) {
        const auto c = cases.find(row.name);
        ASSERT_NE(c, cases.end()) << row.name;
        const auto method = thresholdMethodNamed(row.method);
        ASSERT_TRUE(method.has_value()) << row.method;
        const std::uint32_t level = methodLevel(*method, c->second.histogram);
        ours[row.name][row.method] = level;
        if (row.level.empty()) // the program it follows was not there to ask
            continue;
        ++checked[row.name];
        EXPECT_EQ(level, std::stoul(row.level))
            << row.name << " " << row.method << " (skimage " << row.skimage << ", ImageJ " << row.imagej << ")";
        // Where the program gave up, the level is Otsu's.
        const std::string& peer = row.skimage.empty() ? row.imagej : row.skimage;
        if (peer == "fail") {
            EXPECT_EQ(level, otsuLevel(c->second.histogram)) << row.name << " " << row.method;
        }
    }
    if (std::getenv("ISLETRIX_THRESHOLD_METHODS_DATA") == nullptr) {
        for (const auto& [name, c] : cases)
            EXPECT_EQ(checked[name], int(thresholdMethods().size())) << name << ": not every method is checked";
    }
    // Our levels, for bench/threshold_methods_check.py (--gtest_output=json).
    for (const auto& [name, levels] : ours) {
        std::string list;
        for (const auto& [method, level] : levels)
            list += method + "=" + std::to_string(level) + " ";
        RecordProperty(name, list);
    }
}

// No pixels, one value, two values: the same answer from every method, by
// otsuLevel's rules (no pixels: 0; one value: that value, so no bright cells;
// two: the lower, between them), whatever the depth.
TEST(ThresholdMethods, FewValues)
{
    struct Few {
        const char* what;
        int bits;
        std::map<std::uint32_t, std::uint64_t> counts;
        std::uint32_t level;
    };
    const Few table[] = {
        {"no pixels, 8 bits", 8, {}, 0},
        {"no pixels, 16 bits", 16, {}, 0},
        {"no pixels, 1 bit", 1, {}, 0},
        {"one value", 8, {{77, 50}}, 77},
        {"one value at 0", 8, {{0, 9}}, 0},
        {"one value at the top", 8, {{255, 9}}, 255},
        {"one value, 16 bits", 16, {{65535, 3}}, 65535},
        {"one value, 4 bits", 4, {{15, 3}}, 15},
        {"two values", 8, {{20, 50}, {200, 50}}, 20},
        {"two values, adjacent", 8, {{100, 1}, {101, 1'000'000'000'000}}, 100},
        {"two values at the ends", 8, {{0, 7}, {255, 1}}, 0},
        {"two values, 16 bits", 16, {{0, 1}, {65535, 1}}, 0},
        {"two values, 16 bits, adjacent", 16, {{5000, 30}, {5001, 70}}, 5000},
        {"two values, 1 bit", 1, {{0, 70}, {1, 30}}, 0},
    };
    for (const Few& few : table)
        for (const ThresholdMethod method : thresholdMethods())
            EXPECT_EQ(methodLevel(method, histogramOf(few.bits, few.counts)), few.level)
                << few.what << ", " << thresholdMethodName(method);
}

// Histograms no picture in the fixture has: huge counts, a lone pixel far
// from the rest, values only at the extremes. No peer can be asked (some
// would take 10^12 pixels), but no level may leave the histogram.
TEST(ThresholdMethods, ExtremeHistogramsStayInRange)
{
    struct Extreme {
        const char* what;
        int bits;
        std::map<std::uint32_t, std::uint64_t> counts;
    };
    const Extreme table[] = {
        {"huge counts", 8, {{10, 1'000'000'000'000}, {11, 3'000'000'000'000}, {200, 5'000'000'000}}},
        {"one pixel far above", 8, {{0, 1'000'000}, {1, 1'000'000}, {255, 1}}},
        {"one pixel far below", 8, {{0, 1}, {254, 1'000'000}, {255, 1'000'000}}},
        {"three values at the ends", 16, {{0, 5}, {1, 5}, {65535, 5}}},
        {"a wide flat run", 16, {{1000, 1}, {1001, 1}, {1002, 1}, {60000, 1}, {60001, 1}}},
        {"three values, 2 bits", 2, {{0, 1}, {2, 1}, {3, 1}}},
        {"huge counts, 16 bits", 16, {{3, 1ULL << 50}, {4000, 1ULL << 49}, {4001, 1}, {9000, 1ULL << 51}}},
    };
    for (const Extreme& extreme : table) {
        const auto h = histogramOf(extreme.bits, extreme.counts);
        for (const ThresholdMethod method : thresholdMethods())
            EXPECT_LT(methodLevel(method, h), h.size()) << extreme.what << ", " << thresholdMethodName(method);
    }
}
