// Runs the isletrix-count program end to end on pictures written here.

#include "analysis/files/bmp.h"
#include "analysis/count/cell_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>

using namespace isletrix;
namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

class IsletrixCount : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("isletrix-count-test-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / name; }

    fs::path write(const std::string& name, const Picture& picture) const
    {
        writeBmpFile(picture, file(name).string());
        return file(name);
    }

    // Arguments are quoted for the shell; the test's own names hold no quote.
    ProgramRun run(const std::vector<std::string>& arguments) const
    {
        std::string command = "'" ISLETRIX_COUNT_PATH "'";
        for (const auto& a : arguments)
            command += " '" + a + "'";
        command += " >'" + file("stdout").string() + "' 2>'" + file("stderr").string() + "' </dev/null";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(file("stdout")), readText(file("stderr"))};
    }

    fs::path dir_;
};

// Square white cells on grey, `n` across and `m` down.
Picture cellGrid(int n, int m)
{
    Picture p(6 * n + 1, 6 * m + 1, 0x404060);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (x % 6 != 0 && y % 6 != 0)
                p.setPixel(x, y, White);
    return p;
}

} // namespace

TEST_F(IsletrixCount, CountsTheSamplePicture)
{
    const ProgramRun r = run({ISLETRIX_SAMPLES_DIR "/grid.bmp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lastLine(r.out), "Quantity of cells is 12");
}

TEST_F(IsletrixCount, SavesEveryCellInOneColourAndRepeatsWithASeed)
{
    const fs::path picture = write("grid.bmp", cellGrid(5, 4));
    ASSERT_EQ(run({"--seed", "7", "--save", file("a.bmp").string(), picture.string()}).exitCode, 0);
    ASSERT_EQ(run({"--seed=7", "--save", file("b.bmp").string(), picture.string()}).exitCode, 0);
    const ProgramRun unseeded = run({"--save", file("c.bmp").string(), picture.string()});
    EXPECT_EQ(lastLine(unseeded.out), "Quantity of cells is 20");

    const Picture a = readBmpFile(file("a.bmp").string());
    EXPECT_TRUE(samePixels(a, readBmpFile(file("b.bmp").string())));
    EXPECT_FALSE(samePixels(a, readBmpFile(file("c.bmp").string())));

    std::set<Color> colours;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Color c = a.pixel(x, y);
            ASSERT_NE(c, White);
            const bool edge = x == 0 || y == 0 || x == a.width() - 1 || y == a.height() - 1;
            if (edge) {
                ASSERT_EQ(c, Black);
            } else if (x % 6 && y % 6) {
                colours.insert(c);
                // Within a cell every pixel has the cell's colour.
                ASSERT_EQ(c, a.pixel(x - (x % 6) + 1, y - (y % 6) + 1));
            }
        }
    EXPECT_EQ(colours.size(), 20u);
}

TEST_F(IsletrixCount, LinesSplitCellsAndMustMatchTheSize)
{
    const fs::path picture = write("white.bmp", Picture(30, 20, White));
    Picture lines(30, 20, 0xFF0000); // any colour but black is no line
    lines.movePen(10, 0);
    lines.lineTo(20, 20);
    const fs::path linesFile = write("lines.bmp", lines);
    EXPECT_EQ(lastLine(run({picture.string()}).out), "Quantity of cells is 1");
    EXPECT_EQ(lastLine(run({"--lines", linesFile.string(), picture.string()}).out), "Quantity of cells is 2");

    const fs::path smaller = write("small.bmp", Picture(29, 20, White));
    const ProgramRun mismatch = run({"--lines", smaller.string(), picture.string()});
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_NE(mismatch.err.find("small.bmp"), std::string::npos) << mismatch.err;
    EXPECT_EQ(mismatch.out, "");
}

TEST_F(IsletrixCount, CountsPicturesBeyondTheWindowsAreaLimit)
{
    const fs::path picture = write("big.bmp", cellGrid(200, 120));
    ASSERT_TRUE(exceedsAreaLimit(1201, 721));
    EXPECT_EQ(lastLine(run({picture.string()}).out), "Quantity of cells is 24000");
}

TEST_F(IsletrixCount, ReportsUnreadableFilesAndBadUsage)
{
    std::ofstream(file("text.bmp")) << "hello, not a picture";
    const fs::path good = write("good.bmp", cellGrid(2, 1));
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string inError;
    };
    const Case cases[] = {
        {{file("missing.bmp").string()}, 1, "missing.bmp"},
        {{file("text.bmp").string()}, 1, "text.bmp"},
        {{"--save", (dir_ / "no-such-folder" / "out.bmp").string(), good.string()}, 1, "out.bmp"},
        {{"--lines", file("missing-lines.bmp").string(), good.string()}, 1, "missing-lines.bmp"},
        {{}, 2, "usage:"},
        {{"--seed", "x", good.string()}, 2, "usage:"},
        {{"--bogus", good.string()}, 2, "--bogus"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.inError;
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Quantity"), std::string::npos) << r.out;
    }
}

TEST_F(IsletrixCount, CsvRowsForEveryPictureAndErrorsApart)
{
    const fs::path one = write("one.bmp", cellGrid(1, 1));
    const fs::path three = write("three,cells.bmp", cellGrid(3, 1));
    const ProgramRun r = run({"--csv", one.string(), file("missing.bmp").string(), three.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "file,cells\n" + one.string() + ",1\n\"" + three.string() + "\",3\n");
    EXPECT_NE(r.err.find("missing.bmp"), std::string::npos);
    // Not a terminal: no progress noise.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

TEST_F(IsletrixCount, HelpAndVersion)
{
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--csv"), std::string::npos);
    EXPECT_NE(help.out.find("no limit on the\npicture's size"), std::string::npos);
    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("isletrix-count ", 0), 0u);
}
