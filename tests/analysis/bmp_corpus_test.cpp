// Replays the fuzzer's kept inputs through the ordinary build: each either
// decodes or is refused with BmpError, and what decodes survives a round trip.

#include "analysis/files/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace isletrix;

namespace {

TEST(BmpFuzzCorpus, EveryInputDecodesOrIsRefused)
{
    const std::filesystem::path folder = std::filesystem::path(ISLETRIX_TEST_DATA_DIR) / "fuzz" / "bmp";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 10u) << folder;

    int decoded = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const std::string name = file.filename().string();
        try {
            const Picture picture = decodeBmp(bytes, name);
            ++decoded;
            EXPECT_TRUE(samePixels(decodeBmp(encodeBmp(picture), name), picture)) << name;
        } catch (const BmpError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(name + ": ", 0), 0u) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
    // Both outcomes are represented, or the corpus lost its point.
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, int(files.size()));
}

} // namespace
