// Runs the isletrix-count program end to end on pictures written here.

#include "analysis/count/cell_count.h"
#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/cell_record.h"
#include "analysis/threshold/threshold.h"
#include "tests/hand_written_tiff.h"
#include "tests/synthetic_micrograph.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace isletrix;
namespace fs = std::filesystem;

namespace {

// Starts the built command-line program as a child process and checks what a user would see: exit
// code, standard output, standard error and the files left behind. The fixture gives each test its
// own folder. A test writes pictures there, runs the program through start and finish, then
// compares text or reads saved pictures back with the library's own readers. Both output streams
// go to fixed names in that folder, so one run must be finished before the next is started.
// Helpers draw pictures whose cell counts follow from arithmetic, while the sample and micrograph
// tests use stored files.
const std::string CsvHeader = "file,cells,left_out,total_area,mean_area,median_area,area_fraction\n";

// The two streams are kept apart so a test can require that a failed run prints its reason on one
// and nothing on the other.
struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Binary mode keeps each byte as written, so pictures can be compared as well as text. A file that
// cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Drops the newlines at the end, then returns what follows the last one left. "8 cells left out by
// the filter\nQuantity of cells is 1\n" gives "Quantity of cells is 1"; text of a single line
// comes back whole, and empty text stays empty.
std::string lastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

// Owns a folder from SetUp to TearDown; the paths handed to the program mostly point into it.
// Tests may leave files there, since the whole folder is removed at the end, after a failed
// assertion too.
class IsletrixCount : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name together keep folders apart when several test
        // processes run at once.
        dir_ = fs::temp_directory_path() / ("isletrix-count-test-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Only builds the path. Tests also use it for files that must not exist, such as missing.bmp.
    fs::path file(const std::string& name) const { return dir_ / name; }

    // Defined below, after the picture it is first used with. It returns void because the ASSERT
    // macros need that; a fatal failure inside ends this helper only, and the calling test goes on
    // to its next set of options.
    void expectTilesGiveTheWholeCount(const std::vector<std::string>& chosen, const std::string& picture,
                                      const std::vector<std::string>& tiles);

    // The content is BMP whatever the name says. The path comes back so that a test can pass it
    // straight on as an argument.
    fs::path write(const std::string& name, const Picture& picture) const
    {
        writeBmpFile(picture, file(name).string());
        return file(name);
    }

    // Starts the program with its output in files here, under the given
    // resource limits.
    struct Limit {
        // An RLIMIT_ constant, as setrlimit takes it.
        int resource;
        rlim_t value;
    };
    // Returns at once with the child's process id, which must go to finish. Tests that send
    // signals call this directly, because they have to act while the program is still running.
    pid_t start(const std::vector<std::string>& arguments, const std::vector<Limit>& limits = {}) const
    {
        // These strings own the characters that argv points to, so they must stay unchanged until
        // the child has called execv. The program's path comes first, as argv[0].
        std::vector<std::string> words{ISLETRIX_COUNT_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // The names are built before the fork, so the child only has system calls left to make
        // before it turns into the program.
        const std::string out = file("stdout").string();
        const std::string err = file("stderr").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Set in the child, so the test process itself stays unlimited. The limits survive
            // execv and so apply to the program.
            for (const Limit& l : limits) {
                // Soft and hard limit are the same, so the program cannot raise its soft limit
                // again.
                const rlimit r{l.value, l.value};
                ::setrlimit(l.resource, &r);
            }
            // Standard input is empty, so the program cannot wait for somebody to type.
            const int in = ::open("/dev/null", O_RDONLY);
            // O_TRUNC makes each run replace the output of the one before, so a test never reads
            // text left from an earlier run.
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 126 says the streams could not be set up, and 127, below, that the program could not
            // be started. _exit is used so that the child does not run the test process's exit
            // handlers or flush its buffered output a second time.
            if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for the program; a program killed by a signal gets exit code -1.
    ProgramRun finish(pid_t pid) const
    {
        int status = 0;
        // A signal that reaches the test process can interrupt the wait before the child has
        // ended; the wait is then simply repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The output is read only after the child has ended, so it is complete. The -1 cannot be
        // confused with a real exit code, which is 0 to 255.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(file("stdout")), readText(file("stderr"))};
    }

    // The usual way to run the program: it blocks until the program has ended.
    ProgramRun run(const std::vector<std::string>& arguments, const std::vector<Limit>& limits = {}) const
    {
        return finish(start(arguments, limits));
    }

    // The folder's entries other than the program's output files.
    std::set<std::string> entries() const
    {
        // A set, because the directory is read in no fixed order and the tests compare against
        // fixed lists of names.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.insert(e.path().filename().string());
        // Both exist after any start, so leaving them in would put them in each expected list.
        names.erase("stdout");
        names.erase("stderr");
        return names;
    }

    // Set in SetUp; empty before that.
    fs::path dir_;
};

// An RLE8 file of `width` x `height` white pixels: one end-of-bitmap marker
// padded with zeros to `dataBytes`, as the reader lets RLE data declare 1024
// pixels a byte. Large pictures from small files.
std::string whiteRleFile(std::int32_t width, std::int32_t height, std::uint32_t dataBytes)
{
    // The size of the data sets how many pixels may be declared: 6000 x 6000 pixels from 40000
    // bytes are 900 a byte, and 32768 x 32768 from 1 << 20 bytes are exactly 1024, the most the
    // reader allows.
    std::string f;
    // Appends the low byte first, as BMP stores numbers, whatever the byte order of the machine.
    // le(40, 4) gives the bytes 40, 0, 0, 0.
    const auto le = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            f += char((v >> (8 * i)) & 0xFF);
    };
    // Where the pixel data begins: a 14-byte file header, a 40-byte info header and two palette
    // entries of 4 bytes, 62 in all. It must change with the palette's length.
    const std::uint32_t offset = 14 + 40 + 8;
    f += "BM";
    le(offset + dataBytes, 4);
    le(0, 4);
    le(offset, 4);
    le(40, 4);
    le(std::uint32_t(width), 4);
    le(std::uint32_t(height), 4);
    le(1, 2);
    le(8, 2);
    le(1, 4); // RLE8
    le(dataBytes, 4);
    le(2835, 4);
    le(2835, 4);
    le(2, 4);
    le(0, 4);
    le(0xFFFFFF, 4); // palette: white, black
    le(0, 4);
    // The length is given because the text begins with a zero byte; without it the string would be
    // taken as empty and the marker lost.
    f += std::string("\0\1", 2);
    f.resize(offset + dataBytes, '\0');
    return f;
}

// Square white cells on grey, `n` across and `m` down.
Picture cellGrid(int n, int m)
{
    // One pixel of grid line before each cell and one after the last. cellGrid(5, 4) is 31 x 25
    // pixels: lines lie where x or y is a multiple of 6, and the cells of 5 x 5 pixels fill the
    // rest. The outermost cells therefore lie right beside the picture's border.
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
    // The folder is a macro joined to the name as adjacent string literals, so the build has to
    // define it as a quoted string.
    const ProgramRun r = run({ISLETRIX_SAMPLES_DIR "/grid.bmp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lastLine(r.out), "Quantity of cells is 12");
}

TEST_F(IsletrixCount, SavesEveryCellInOneColourAndRepeatsWithASeed)
{
    const fs::path picture = write("grid.bmp", cellGrid(5, 4));
    // The same seed is given once as a separate word and once after an equals sign, so the
    // comparison below covers both spellings as well as the repeat.
    ASSERT_EQ(run({"--seed", "7", "--save", file("a.bmp").string(), picture.string()}).exitCode, 0);
    ASSERT_EQ(run({"--seed=7", "--save", file("b.bmp").string(), picture.string()}).exitCode, 0);
    // 5 x 4 cells make 20. Without a seed the colours must come out different from those of seed
    // 7.
    const ProgramRun unseeded = run({"--save", file("c.bmp").string(), picture.string()});
    EXPECT_EQ(lastLine(unseeded.out), "Quantity of cells is 20");

    const Picture a = readBmpFile(file("a.bmp").string());
    EXPECT_TRUE(samePixels(a, readBmpFile(file("b.bmp").string())));
    EXPECT_FALSE(samePixels(a, readBmpFile(file("c.bmp").string())));

    std::set<Color> colours;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Color c = a.pixel(x, y);
            // White marks a cell not yet coloured, so none may be left in the saved picture.
            ASSERT_NE(c, White);
            // The counting draws a black frame on the picture's outermost pixels, whatever their
            // colour was before.
            const bool edge = x == 0 || y == 0 || x == a.width() - 1 || y == a.height() - 1;
            if (edge) {
                ASSERT_EQ(c, Black);
            } else if (x % 6 && y % 6) {
                // Neither remainder is zero only inside a cell. The pixel is compared with its
                // cell's top left one: for x 9, y 16 that is 9 - 3 + 1 = 7 and 16 - 4 + 1 = 13.
                // Grid lines between the cells are only checked for not being white.
                colours.insert(c);
                // Within a cell every pixel has the cell's colour.
                ASSERT_EQ(c, a.pixel(x - (x % 6) + 1, y - (y % 6) + 1));
            }
        }
    // As many colours as cells, so no two cells share one.
    EXPECT_EQ(colours.size(), 20u);
}

TEST_F(IsletrixCount, LinesSplitCellsAndMustMatchTheSize)
{
    const fs::path picture = write("white.bmp", Picture(30, 20, White));
    Picture lines(30, 20, 0xFF0000); // any colour but black is no line
    // The line ends at y 20, one row below the last row, 19, so it reaches the bottom even if the
    // end point itself is not drawn. A gap there would leave the two halves joined and the count
    // at 1.
    lines.movePen(10, 0);
    lines.lineTo(20, 20);
    const fs::path linesFile = write("lines.bmp", lines);
    // The count without lines comes first, to show that the second cell comes from the line alone.
    EXPECT_EQ(lastLine(run({picture.string()}).out), "Quantity of cells is 1");
    EXPECT_EQ(lastLine(run({"--lines", linesFile.string(), picture.string()}).out), "Quantity of cells is 2");

    // One pixel narrower, the smallest mismatch in width: lines are neither stretched nor cropped
    // to fit.
    const fs::path smaller = write("small.bmp", Picture(29, 20, White));
    const ProgramRun mismatch = run({"--lines", smaller.string(), picture.string()});
    EXPECT_EQ(mismatch.exitCode, 1);
    // The message has to name the lines file, not the picture being counted.
    EXPECT_NE(mismatch.err.find("small.bmp"), std::string::npos) << mismatch.err;
    EXPECT_EQ(mismatch.out, "");
}

TEST_F(IsletrixCount, CountsPicturesBeyondTheWindowsAreaLimit)
{
    // 200 x 120 cells on 1201 x 721 pixels, 865,921 in all.
    const fs::path picture = write("big.bmp", cellGrid(200, 120));
    // Guards the premise: if the limit were raised past this size, the test would fail here
    // instead of passing without testing anything.
    ASSERT_TRUE(exceedsAreaLimit(1201, 721));
    EXPECT_EQ(lastLine(run({picture.string()}).out), "Quantity of cells is 24000");
}

TEST_F(IsletrixCount, ReportsUnreadableFilesAndBadUsage)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(file("text.bmp")) << "hello, not a picture";
    const fs::path good = write("good.bmp", cellGrid(2, 1));
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string inError;
    };
    // Exit code 1 stands for a file that could not be read or written, 2 for arguments that make
    // no sense. The empty list is the program run with no arguments.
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
        // This holds for the failed save too: the picture there can be counted, but no count may
        // be printed when part of the request failed.
        EXPECT_EQ(r.out.find("Quantity"), std::string::npos) << r.out;
    }
}

TEST_F(IsletrixCount, CsvRowsForEveryPictureAndErrorsApart)
{
    const fs::path one = write("one.bmp", cellGrid(1, 1));
    // The comma forces the name into quotes in the row. The picture is 19 x 7 pixels, 17 x 5 of
    // them inside the frame, so its three cells cover 75 / 85 = 0.882353 of the area.
    const fs::path three = write("three,cells.bmp", cellGrid(3, 1));
    // The missing file stands between two good ones, to show that the batch goes on after an
    // error, while the exit code still reports it.
    const ProgramRun r = run({"--csv", one.string(), file("missing.bmp").string(), three.string()});
    EXPECT_EQ(r.exitCode, 1);
    // Each picture's summary follows its count: 5 x 5 cells inside 7 x 7 and
    // 17 x 7 pictures.
    EXPECT_EQ(r.out, CsvHeader + one.string() + ",1,0,25,25.000,25.000,1.000000\n\"" + three.string()
                         + "\",3,0,75,25.000,25.000,0.882353\n");
    EXPECT_NE(r.err.find("missing.bmp"), std::string::npos);
    // Not a terminal: no progress noise.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

// A 3 x 3 grid of 5 x 5 cells on a dark blue border: only the middle cell
// (number 5, scanned column by column) keeps clear of the frame.
TEST_F(IsletrixCount, CellsTableAndFilters)
{
    const fs::path picture = write("grid.bmp", cellGrid(3, 3));
    const fs::path table = file("cells.csv");
    // The table, the filter and the saved picture are asked for in one run, so the checks below
    // show that the three agree on which cell was kept.
    const ProgramRun r = run({"--cells", table.string(), "--exclude-edges", "--seed", "3", "--save",
                              file("kept.bmp").string(), picture.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "8 cells left out by the filter\nQuantity of cells is 1\n");
    std::ifstream in(table);
    // The kept cell covers x and y from 7 to 11: centre 9, area 25, perimeter 4 x 5 = 20. It keeps
    // the number 5 from the full count, although it is the only row.
    const std::string rows((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Not pure black and white: the luma of the source over each cell follows.
    EXPECT_EQ(rows, "cell,area,centroid_x,centroid_y,x_min,y_min,x_max,y_max,perimeter,touches_frame,mean,min,max\n"
                   "5,25,9.000,9.000,7,7,11,11,20,0,255.000,255,255\n");
    // Cells the filter drops are painted in one grey instead of a cell colour. (3, 3) lies in the
    // first cell, (9, 9) in the middle one, and (6, 6) on a grid line, which keeps the source's
    // colour.
    const Picture kept = readBmpFile(file("kept.bmp").string());
    EXPECT_EQ(kept.pixel(3, 3), DroppedGrey);
    EXPECT_NE(kept.pixel(9, 9), DroppedGrey);
    EXPECT_NE(kept.pixel(9, 9), White);
    EXPECT_EQ(kept.pixel(6, 6), Color(0x404060));

    // Limits are inclusive; without a filter every cell is listed.
    const ProgramRun exact = run({"--min-area", "25", "--max-area", "25", picture.string()});
    // Each cell has an area of exactly 25, so both limits let it through. With nothing left out,
    // the line about the filter is not printed at all.
    EXPECT_EQ(exact.out, "Quantity of cells is 9\n");
    // One pixel above the cells' area drops all nine. A count of 0 is a result like others, not an
    // error.
    const ProgramRun above = run({"--min-area=26", picture.string()});
    EXPECT_EQ(above.out, "9 cells left out by the filter\nQuantity of cells is 0\n");
    // Writes over the table of the first run, so the rows counted below come from this run alone.
    ASSERT_EQ(run({"--cells", table.string(), picture.string()}).exitCode, 0);
    std::ifstream all(table);
    // One header line and nine rows.
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(all), std::istreambuf_iterator<char>(), '\n'), 10);

    // The batch adds each picture's summary, after the filter: 25 of the
    // 17 x 17 pixels inside the frame.
    const ProgramRun batch = run({"--csv", "--exclude-edges", picture.string()});
    EXPECT_EQ(batch.out, CsvHeader + picture.string() + ",1,8,25,25.000,25.000,0.086505\n");
}

TEST_F(IsletrixCount, CellsOptionsRefusedWithReasons)
{
    const fs::path picture = write("grid.bmp", cellGrid(2, 2));
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string inError;
    };
    // One name used for both outputs in the last case, and for the table that --csv refuses.
    const std::string same = file("same.csv").string();
    // The word after an option is taken as its value even when it starts with a dash, as -3 does.
    // Two outputs with the same name are refused with exit code 1, like a file error, and not with
    // the 2 of bad usage.
    const Case cases[] = {
        {{"--min-area", "x", picture.string()}, 2, "--min-area needs a whole number of pixels, not 'x'"},
        {{"--max-area", "-3", picture.string()}, 2, "--max-area needs a whole number"},
        {{"--min-area", "9", "--max-area", "8", picture.string()}, 2, "--min-area is above --max-area"},
        {{"--csv", "--cells", same, picture.string()}, 2, "--csv takes no"},
        {{"--cells", "table.txt", picture.string()}, 2, "or a table's name ending in .csv, not 'table.txt'"},
        {{"--exclude-edges=1", picture.string()}, 2, "--exclude-edges takes no value"},
        // The table may not replace the picture the count saves.
        {{"--save", same, "--cells", same, picture.string()}, 1, "same.csv: not written: it is also"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.inError;
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
    }
    // The cells' tone keeps its name.
    EXPECT_EQ(run({"--threshold", "128", "--cells", "dark", picture.string()}).exitCode, 0);
}

// Two pairs of touching discs and a lone one: five discs in three regions.
Picture touchingDiscs()
{
    Picture p(160, 90, Black);
    // The first two discs overlap: their centres are 25 apart and their radii add up to 27. The
    // next two just touch, 30 apart with radii 18 and 12, and share the pixel (110, 58). The last
    // stands alone, hence three regions.
    const struct {
        double x, y, r;
    } discs[] = {{30, 30, 14}, {55, 30, 13}, {110, 40, 18}, {110, 70, 12}, {40, 70, 9}};
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            for (const auto& d : discs)
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.r * d.r)
                    p.setPixel(x, y, White);
    return p;
}

TEST_F(IsletrixCount, SplitCutsTouchingDiscsAndSavesTheLinesItUsed)
{
    const fs::path picture = write("discs.bmp", touchingDiscs());
    // The count without the split, so that the 5 below can only come from the cuts.
    EXPECT_EQ(lastLine(run({picture.string()}).out), "Quantity of cells is 3");
    const fs::path lines = file("lines.bmp");
    const ProgramRun split = run({"--split", "--save-lines", lines.string(), picture.string()});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    EXPECT_EQ(lastLine(split.out), "Quantity of cells is 5");
    // The lines saved give the same count without the split: the frame and
    // the cuts, black on white.
    EXPECT_EQ(lastLine(run({"--lines", lines.string(), picture.string()}).out), "Quantity of cells is 5");
    // The corner belongs to the frame. (30, 30) is the centre of the first disc, where no cut may
    // pass.
    const Picture saved = readBmpFile(lines.string());
    EXPECT_EQ(saved.pixel(0, 0), Black);
    EXPECT_EQ(saved.pixel(30, 30), White);
    // A smallest cell larger than the discs keeps them whole; the batch splits too.
    EXPECT_EQ(lastLine(run({"--split", "--smallest-cell", "200", picture.string()}).out), "Quantity of cells is 3");
    // The word after --split is a path here, so it has to be taken as the picture and not as the
    // name of a way to seed.
    const ProgramRun batch = run({"--csv", "--split", picture.string()});
    // The three characters added to the path's length are ",5,": the count with the commas around
    // it.
    EXPECT_EQ(batch.out.substr(CsvHeader.size()).substr(0, picture.string().size() + 3), picture.string() + ",5,");
    // The seeds named, as the next word or inline: automatic by default,
    // which is the shape's without a recipe to give a brightness.
    EXPECT_EQ(lastLine(run({"--split", "shape", picture.string()}).out), "Quantity of cells is 5");
    EXPECT_EQ(lastLine(run({"--split=shape", picture.string()}).out), "Quantity of cells is 5");
    EXPECT_EQ(lastLine(run({"--split", "auto", picture.string()}).out), "Quantity of cells is 5");
    // Each of these is a usage error and ends with exit code 2. The temporary list lives until the
    // loop is over, so the references into it stay valid.
    for (const auto& [arguments, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--split", "intensity", picture.string()}, "--split intensity needs --diameter"},
             {{"--split=round", picture.string()}, "--split seeds on auto, shape or intensity, not 'round'"},
             {{"--smallest-cell", "9", picture.string()}, "--smallest-cell needs --split"},
             {{"--split", "--smallest-cell", "0.5", picture.string()}, "--smallest-cell needs a diameter in pixels from 1"},
             {{"--csv", "--save-lines", lines.string(), picture.string()}, "--csv takes no"}}) {
        const ProgramRun r = run(arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    }
}

TEST_F(IsletrixCount, HelpAndVersion)
{
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--csv"), std::string::npos);
    // The line break is part of the expected text, so wrapping the help differently fails here.
    EXPECT_NE(help.out.find("no limit on the\npicture's size"), std::string::npos);
    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // A search from the end that may only start at 0 finds the text only at the very beginning, so
    // this tests for a prefix and leaves the version number open.
    EXPECT_EQ(version.out.rfind("isletrix-count ", 0), 0u);
}

TEST_F(IsletrixCount, SaveBeyondTheFileSizeLimitFailsAndLeavesTheOldFile)
{
    const fs::path picture = write("grid.bmp", cellGrid(100, 100)); // saved as about 1 MB
    // A small, valid picture already stands under the name to be saved; its bytes must survive the
    // failed save.
    const fs::path out = write("out.bmp", cellGrid(1, 1));
    const std::string before = readText(out);
    // A write past this limit raises SIGXFSZ, which by default kills the process. A killed program
    // would give -1 here, so the exit code of 1 also shows that the program reported the failure
    // itself.
    const ProgramRun r = run({"--save", out.string(), picture.string()}, {{RLIMIT_FSIZE, 100000}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(out.string() + ": not saved: the file would exceed the file-size limit"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readText(out), before);
    // Nothing but the two input files remains: no temporary file was left behind.
    EXPECT_EQ(entries(), (std::set<std::string>{"grid.bmp", "out.bmp"}));
}

TEST_F(IsletrixCount, SignalDuringASaveRemovesTheTemporaryFile)
{
    // 6000 x 6000 pixels from 40 kB; saved, they take 108 MB.
    std::ofstream(file("big.bmp"), std::ios::binary) << whiteRleFile(6000, 6000, 40000);
    // The old file that each interrupted save has to leave as it was.
    const fs::path out = write("out.bmp", cellGrid(1, 1));
    const std::string before = readText(out);
    // Both rounds use the same files, so the second relies on the first having left the folder
    // unchanged.
    for (const int signal : {SIGTERM, SIGINT}) {
        // Started without waiting, because the signal has to arrive while the save is under way.
        const pid_t pid = start({"--seed", "1", "--save", out.string(), file("big.bmp").string()});
        // Caught once the save has begun: the temporary file is there.
        const auto temporaryExists = [&] {
            // Only the start of the temporary name is compared, so whatever follows it may differ
            // from run to run.
            for (const std::string& name : entries())
                if (name.rfind(".out.bmp.tmp", 0) == 0)
                    return true;
            return false;
        };
        // Ends the polling after a minute, so a program that never begins to save cannot hang the
        // test. The steady clock is not moved by changes to the system time.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!temporaryExists() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Held still while the signal is sent, so the save cannot end first.
        ::kill(pid, SIGSTOP);
        // Looked at again with the program stopped: the file may have appeared and been renamed
        // since the loop saw it. The signal sent next stays pending until SIGCONT lets the program
        // run on.
        const bool caught = temporaryExists();
        ::kill(pid, signal);
        ::kill(pid, SIGCONT);
        // Waits before the assertion below, so that the child is collected even when the test ends
        // there.
        const ProgramRun r = finish(pid);
        ASSERT_TRUE(caught) << "the save ended before the signal was sent";
        // The program has to catch the signal, clean up and exit by itself with 143 for SIGTERM or
        // 130 for SIGINT. Had the signal killed it, finish would give -1.
        EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
        EXPECT_NE(r.err.find(out.string() + ": not saved: interrupted"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readText(out), before);
        EXPECT_EQ(entries(), (std::set<std::string>{"big.bmp", "out.bmp"}));
    }
}

TEST_F(IsletrixCount, OutOfMemoryNamesThePictureAndTheBatchGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines this macro under AddressSanitizer; Clang is asked through __has_feature below.
    // That test sits in an #if of its own because a compiler without __has_feature could not parse
    // the call in the same condition.
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
#endif
    // 32768 x 32768 pixels from 1 MiB: 4 GiB to hold, far past the limit.
    std::ofstream(file("BIG.bmp"), std::ios::binary) << whiteRleFile(32768, 32768, 1 << 20);
    const fs::path big = file("BIG.bmp");
    const fs::path small = write("small.bmp", cellGrid(3, 2));
    // 1 GiB of address space. The big picture has 2^30 pixels, which at 4 bytes each need four
    // times that, while the small one fits easily.
    const std::vector<Limit> limit{{RLIMIT_AS, rlim_t(1) << 30}};

    // The big picture comes first, so the small one's row shows that the program recovers from the
    // failed allocation and counts on.
    const ProgramRun csv = run({"--csv", big.string(), small.string()}, limit);
    EXPECT_EQ(csv.exitCode, 1);
    // Compared whole, so a second message or more text around it would fail the test too.
    EXPECT_EQ(csv.err, "isletrix-count: " + big.string() + ": not enough memory\n");
    EXPECT_EQ(csv.out.substr(0, CsvHeader.size() + small.string().size() + 3), CsvHeader + small.string() + ",6,");

    struct Case {
        std::vector<std::string> arguments;
    };
    // The big file is given once as the picture and once as the lines for a small one. The message
    // has to name the file that did not fit, which in the second case is not the picture.
    const Case cases[] = {
        {{big.string()}},
        {{"--lines", big.string(), small.string()}},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.arguments, limit);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "isletrix-count: " + big.string() + ": not enough memory\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(IsletrixCount, SignalDuringAnInPlaceSaveSaysTheFileIsIncomplete)
{
    std::ofstream(file("big.bmp"), std::ios::binary) << whiteRleFile(6000, 6000, 40000);
    // Hard-linked: rewritten in place, so a stop part-way spoils it.
    const fs::path out = write("out.bmp", cellGrid(1, 1));
    // A second name for the same file. Replacing out.bmp by a renamed temporary file would break
    // the link between the two, so the save has to write into the existing file.
    fs::create_hard_link(out, file("also.bmp"));
    const std::string before = readText(out);
    const pid_t pid = start({"--seed", "1", "--save", out.string(), file("big.bmp").string()});
    // Caught once the first chunk has overwritten the old header.
    const auto head = [&] {
        // Always 16 bytes: if the file is shorter at that moment, the rest stays zero.
        char bytes[16] = {};
        std::ifstream(out, std::ios::binary).read(bytes, sizeof bytes);
        return std::string(bytes, sizeof bytes);
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The first 16 bytes of a BMP hold the file's size, so the header of the 6000 x 6000 picture
    // differs from that of the old 7 x 7 one as soon as it is written.
    while (head() == before.substr(0, 16) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    const ProgramRun r = finish(pid);
    // 128 + 15, SIGTERM's number: an exit of the program's own, as when it saves through a
    // temporary file.
    EXPECT_EQ(r.exitCode, 143) << r.err;
    // Here the old content is already lost, so the message has to say more than the one for a save
    // through a temporary file, where the old file survives.
    EXPECT_NE(r.err.find(out.string() + ": not saved: interrupted; the file was being rewritten in place and is now incomplete"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    // The two names still lead to one file, which shows that it was rewritten and not replaced.
    EXPECT_TRUE(fs::equivalent(out, file("also.bmp")));
    EXPECT_EQ(entries(), (std::set<std::string>{"also.bmp", "big.bmp", "out.bmp"}));
}

// Counts made independently (scipy, after the same threshold and frame) in
// tests/data/window/expected.txt.
TEST_F(IsletrixCount, ThresholdedMicrographsCountAsAnIndependentCount)
{
    const std::string data = ISLETRIX_TEST_DATA_DIR "/window/";
    struct Case {
        std::vector<std::string> arguments;
        std::string last;
    };
    // One picture is counted with the level chosen automatically, with a level given on its 16-bit
    // scale, and for its dark side, where the ground around the blobs is a single cell. The TIFF
    // gives 2 on its first page, the default, and 5 on its second.
    const Case cases[] = {
        {{"--threshold", "auto", data + "blobs16.png"}, "Quantity of cells is 5"},
        {{"--threshold", "40012", data + "blobs16.png"}, "Quantity of cells is 5"},
        {{"--threshold", "auto", "--cells", "dark", data + "blobs16.png"}, "Quantity of cells is 1"},
        {{"--threshold", "auto", data + "pages.tif"}, "Quantity of cells is 2"},
        {{"--threshold", "auto", "--page", "2", data + "pages.tif"}, "Quantity of cells is 5"},
        {{data + "blobs16.png"}, "Quantity of cells is 0"}, // no 16-bit sample reads as pure white
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(lastLine(r.out), c.last) << c.arguments.front() << " " << c.arguments.back();
    }
}

TEST_F(IsletrixCount, SavesPngByNameWithOneColourPerCell)
{
    const std::string data = ISLETRIX_TEST_DATA_DIR "/window/";
    // The ending .png selects the format of the saved picture. The seed keeps the colours the same
    // from run to run.
    const ProgramRun r = run({"--threshold", "auto", "--seed", "3", "--save", file("out.png").string(),
                              data + "blobs16.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture saved = toPicture(readRaster(file("out.png").string()));
    std::set<Color> colours;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            colours.insert(saved.pixel(x, y));
    // With black removed only the cells' colours are left, and their number must match the 5 cells
    // counted in this picture.
    colours.erase(Black);
    EXPECT_EQ(colours.size(), 5u) << "black borders and five cell colours";
    EXPECT_EQ(colours.count(White), 0u);
}

TEST_F(IsletrixCount, MicrographErrorsNameTheFile)
{
    const std::string data = ISLETRIX_TEST_DATA_DIR "/window/";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The values are well formed but do not fit the file: a level above 255, or a page that it
    // does not have. They fail with exit code 1 and the file's name, not as bad usage.
    const Case cases[] = {
        {{"--threshold", "300", data + "pages.tif"}, data + "pages.tif: level 300 is outside the picture's range 0 to 255"},
        {{"--page", "3", data + "pages.tif"}, data + "pages.tif: no page 3"},
        {{"--page", "2", data + "blobs16.png"}, data + "blobs16.png: no page 2"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(IsletrixCount, RecipeCountsARawMicrographAndSaysTheDiameterItEstimated)
{
    // The generator also reports how many cells it planted, so the expected count comes from the
    // picture itself and not from a fixed number.
    const SyntheticMicrograph m = syntheticMicrograph(400, 300, 24, 2);
    const fs::path picture = file("raw.png");
    writePngFile(greyPicture(m.raster), picture.string());
    const std::string planted = "Quantity of cells is " + std::to_string(m.cells);

    const ProgramRun given = run({"--threshold", "auto", "--diameter", "24", picture.string()});
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(lastLine(given.out), planted);
    // The diameter was given, so the program has no estimate to announce.
    EXPECT_EQ(given.out.find("Cell diameter"), std::string::npos);
    // The specks are left out by the filter and said to be.
    EXPECT_NE(given.out.find("left out by the filter"), std::string::npos);

    const ProgramRun estimated = run({"--threshold", "auto", "--diameter", "auto", "--split", picture.string()});
    ASSERT_EQ(estimated.exitCode, 0) << estimated.err;
    EXPECT_EQ(lastLine(estimated.out), planted);
    const auto said = estimated.out.find("Cell diameter: ");
    ASSERT_NE(said, std::string::npos) << estimated.out;
    // "Cell diameter: " has 15 characters. stoi reads the digits that follow and stops at the
    // space before the unit.
    const int diameter = std::stoi(estimated.out.substr(said + 15));
    EXPECT_NEAR(diameter, 24, 4);
    // The unit has to follow the digits directly: with a diameter of 24 it is found at said + 17.
    EXPECT_EQ(estimated.out.find(" px (estimated)\n", said), said + 15 + std::to_string(diameter).size());
    // The estimate is printed before the count.
    EXPECT_LT(said, estimated.out.find(planted));

    // Rows gain the diameter only under a recipe.
    const ProgramRun rows = run({"--csv", "--threshold", "auto", "--diameter", "20-30", picture.string()});
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    // The header is compared without its newline, because the extra column comes before the end of
    // the line.
    EXPECT_EQ(rows.out.substr(0, CsvHeader.size() - 1), CsvHeader.substr(0, CsvHeader.size() - 1));
    EXPECT_EQ(rows.out.substr(CsvHeader.size() - 1, 10), ",diameter\n");
    EXPECT_NE(rows.out.find(std::string(",").append(std::to_string(m.cells)).append(",")), std::string::npos) << rows.out;
    // The range 20-30 is shown as a single diameter, the geometric mean: the square root of 600 is
    // 24.49.
    EXPECT_EQ(rows.out.substr(rows.out.size() - 7), ",24.49\n");
    EXPECT_EQ(run({"--csv", "--threshold", "auto", picture.string()}).out.substr(0, CsvHeader.size()), CsvHeader);

    // A range that runs downwards is refused as bad usage.
    const ProgramRun bad = run({"--threshold", "auto", "--diameter", "9-3", picture.string()});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--diameter"), std::string::npos);
}

TEST_F(IsletrixCount, PicturesAStainOrAnEstimateCannotServeAreRefusedSayingWhy)
{
    // A grey picture has no colours to separate a stain from; a flat one no
    // objects to estimate a diameter on. Both fail as a file does (exit 1),
    // named, and the other pictures of a table are still counted.
    const std::string grey = ISLETRIX_TEST_DATA_DIR "/window/blobs16.png"; // 16-bit grey
    // The same colour on each pixel, so nothing stands out from the ground.
    const fs::path flat = write("flat.bmp", Picture(60, 40, rgb(90, 90, 90)));
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--threshold", "auto", "--stain", "hematoxylin", grey}, grey + ": --stain needs a colour picture (this one is grey)"},
        {{"--threshold", "auto", "--diameter", "auto", flat.string()},
         flat.string() + ": the cell diameter cannot be estimated: fewer than 3 whole objects stand out (give --diameter)"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Quantity of cells"), std::string::npos);
    }
    const SyntheticMicrograph m = syntheticMicrograph(200, 150, 24, 3);
    const fs::path raw = file("raw.png");
    writePngFile(greyPicture(m.raster), raw.string());
    // The flat picture comes first and fails. The row of the second must still appear, while the
    // exit code reports the failure.
    const ProgramRun rows = run({"--csv", "--threshold", "auto", "--diameter", "auto", flat.string(), raw.string()});
    EXPECT_EQ(rows.exitCode, 1);
    EXPECT_NE(rows.out.find(raw.string() + "," + std::to_string(m.cells) + ","), std::string::npos) << rows.out;
}

namespace {

// Grey blobs on a ground of many levels, with pure white cells among them:
// cells that cross any tile's sides, levels for a threshold to choose from.
Picture tiledTestPicture()
{
    // Neither side is a multiple of 61 or 128, two of the tile sides used on it, so the last tiles
    // of each row and column are cut short.
    Picture p(301, 207, Black);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            // Blocks of 11 x 7 pixels form diagonal bands, one block in three. Pixels where 41
            // divides x * y are added, which scatters small cells and makes the top row and the
            // left column white.
            const bool cell = (x / 11 + y / 7) % 3 == 0 || (x * y) % 41 == 0;
            // Runs from 30 to 209, so no ground pixel is pure white and a plain count finds only
            // the pixels marked as cell.
            const std::uint8_t grey = std::uint8_t(30 + (x * 7 + y * 3) % 180);
            p.setPixel(x, y, cell ? White : rgb(grey, grey, grey));
        }
    return p;
}

} // namespace

// The count of `picture` with the `chosen` options, whole and in tiles of
// each side: the same output, table of cells, colours and --csv row.
void IsletrixCount::expectTilesGiveTheWholeCount(const std::vector<std::string>& chosen, const std::string& picture,
                                                 const std::vector<std::string>& tiles)
{
    // The whole count is made once and serves as the reference for each tile side. The seed is the
    // same in the tiled runs, as otherwise the colours could not be compared.
    std::vector<std::string> whole = chosen;
    whole.insert(whole.end(), {"--seed", "5", "--cells", file("whole.csv").string(), "--save",
                               file("whole.png").string(), picture});
    const ProgramRun wholeRun = run(whole);
    ASSERT_EQ(wholeRun.exitCode, 0) << wholeRun.err;
    // The batch gets a run of its own because --csv does not go together with --cells.
    std::vector<std::string> csv = chosen;
    csv.insert(csv.begin(), "--csv");
    csv.push_back(picture);
    const std::string wholeRow = run(csv).out;
    for (const std::string& tile : tiles) {
        SCOPED_TRACE("tile " + tile);
        std::vector<std::string> tiled = chosen;
        // Saved as .tif, the only kind of name that --tile accepts for --save, while the whole
        // count is saved as .png.
        tiled.insert(tiled.end(), {"--tile", tile, "--seed", "5", "--cells", file("tiled.csv").string(), "--save",
                                   file("tiled.tif").string(), picture});
        const ProgramRun tiledRun = run(tiled);
        ASSERT_EQ(tiledRun.exitCode, 0) << tiledRun.err;
        EXPECT_EQ(tiledRun.out, wholeRun.out);
        EXPECT_EQ(readText(file("tiled.csv")), readText(file("whole.csv")));
        // Both files are decoded first, since the formats differ and only the pixels have to
        // agree.
        EXPECT_TRUE(samePixels(toPicture(readRaster(file("tiled.tif").string())),
                               toPicture(readRaster(file("whole.png").string()))));
        std::vector<std::string> tiledCsv = csv;
        // Inserted right behind --csv, so the picture stays the last argument.
        tiledCsv.insert(tiledCsv.begin() + 1, {"--tile", tile});
        EXPECT_EQ(run(tiledCsv).out, wholeRow);
    }
}

TEST_F(IsletrixCount, TilesGiveTheWholeCountsNumberTableRowAndColours)
{
    const std::string picture = write("cells.bmp", tiledTestPicture()).string();
    // No options at all, a threshold chosen from the picture's levels, and another one together
    // with both kinds of filter.
    const std::vector<std::vector<std::string>> options = {
        {}, {"--threshold", "auto"}, {"--threshold", "li", "--min-area", "9", "--exclude-edges"}};
    for (const auto& chosen : options) {
        SCOPED_TRACE(chosen.empty() ? "plain" : chosen[1]);
        // With a side of 1 each pixel is a tile of its own, so cells of more than one pixel have
        // to be joined across tile sides.
        expectTilesGiveTheWholeCount(chosen, picture, {"1", "61", "128"});
    }
}

// The micrograph recipe and stains in tiles: the rows, the table and the
// colours of the whole count, on a fluorescence stack and an H&E picture.
TEST_F(IsletrixCount, TilesGiveTheRecipesAndStainsWholeCount)
{
    const std::string nuclei = std::string(ISLETRIX_SAMPLES_DIR) + "/nuclei.ome.tif";
    const std::string tissue = std::string(ISLETRIX_SAMPLES_DIR) + "/tissue.bmp";
    struct Count {
        std::vector<std::string> options;
        std::string picture;
    };
    // Recipe, stain and split are tried alone and combined, because each may need pixels from
    // beyond a tile's side and the results must still equal those of the whole count.
    const Count counts[] = {
        {{"--threshold", "auto", "--diameter", "12"}, nuclei},
        {{"--threshold", "otsu", "--diameter", "9", "--holes", "keep", "--background", "30", "--exclude-edges"}, nuclei},
        {{"--threshold", "auto", "--diameter", "14", "--stain", "hematoxylin"}, tissue},
        {{"--threshold", "auto", "--diameter", "12", "--split"}, nuclei},
        {{"--threshold", "auto", "--diameter", "14", "--stain", "hematoxylin", "--split", "shape"}, tissue},
        {{"--threshold", "otsu", "--stain", "hematoxylin", "--min-area", "4"}, tissue},
        {{"--threshold", "auto", "--split"}, nuclei},
        {{"--threshold", "otsu", "--stain", "hematoxylin", "--split", "--smallest-cell", "6"}, tissue},
    };
    for (const Count& count : counts) {
        // Names the failing combination in the test's output, as the loop itself does not show
        // which row it is at.
        std::string named = count.picture;
        for (const std::string& option : count.options)
            named += " " + option;
        SCOPED_TRACE(named);
        expectTilesGiveTheWholeCount(count.options, count.picture, {"29", "128"});
    }
}

// 33,280 x 33,280 pixels (past 2^30), every 512-pixel tile the same stored
// one holding 16 x 16 discs clear of its sides: counted in tiles unasked.
TEST_F(IsletrixCount, APicturePastTheWholeCountsLimitIsCountedInTiles)
{
    constexpr std::uint32_t Tile = 512;
    constexpr int Side = 65 * Tile;
    // One tile is stored and shared, so the file stays small although it declares 33,280 x 33,280
    // pixels.
    writeTiledBigTiffByHand(file("giant.tif").string(), Side, Side, Tile, [](std::uint64_t) {
        std::vector<std::uint8_t> t(Tile * Tile, 0);
        for (std::uint32_t y = 0; y < Tile; ++y)
            for (std::uint32_t x = 0; x < Tile; ++x) {
                // Distance from the centre of a 32 x 32 square. With a squared radius of 36 the
                // disc spans 10 to 22 in each direction, so it touches neither its neighbours nor
                // the tile's side.
                const int dx = int(x % 32) - 16;
                const int dy = int(y % 32) - 16;
                t[y * Tile + x] = dx * dx + dy * dy <= 36 ? 255 : 0;
            }
        return t;
    }, true);
    // No --tile is given: the program has to choose tiles by itself and stay within the 2G.
    const ProgramRun counted = run({"--memory", "2G", file("giant.tif").string()});
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
    // 65 x 65 tiles of 16 x 16 discs each: 1,081,600 cells.
    EXPECT_EQ(lastLine(counted.out), "Quantity of cells is " + std::to_string(65 * 65 * 16 * 16));
}

TEST_F(IsletrixCount, TilesRefuseWhatTheyCannotDoSayingWhy)
{
    const std::string picture = write("cells.bmp", tiledTestPicture()).string();
    struct Refusal {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // The first four ask for something that --tile cannot be combined with, and the last two give
    // a malformed value. Each is settled from the arguments alone, hence exit code 2.
    const Refusal refusals[] = {
        {{"--tile", "64", "--threshold", "auto", "--diameter", "auto", picture}, 2,
         "--tile needs the cell diameter given: --diameter auto estimates it on the whole picture"},
        {{"--tile", "64", "--save-lines", file("lines.bmp").string(), picture}, 2, "--tile takes no --save-lines"},
        {{"--tile", "64", "--threshold", "auto", "--diameter", "12", "--tile-rows", picture}, 2,
         "--tile-rows takes no --diameter: the recipe is counted in tiles on one machine"},
        {{"--tile", "64", "--save", file("out.png").string(), picture}, 2,
         "--tile saves a tiled BigTIFF: --save needs a .tif or .tiff name"},
        {{"--tile", "0", picture}, 2, "--tile needs a side in pixels from 1 to 65536, not '0'"},
        {{"--memory", "2X", picture}, 2, "--memory needs a size such as 2G, 512M or 300000000, not '2X'"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        const ProgramRun refused = run(refusal.arguments);
        EXPECT_EQ(refused.exitCode, refusal.exitCode);
        // Only the first line is compared, so further text after the reason does not matter.
        EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), "isletrix-count: " + refusal.message);
    }
    // The need depends on the threads, one a core.
    const ProgramRun tooSmall = run({"--tile", "64", "--memory", "1M", picture});
    EXPECT_EQ(tooSmall.exitCode, 1);
    // The text before and after the number is checked, but not the number, which differs from
    // machine to machine.
    EXPECT_EQ(tooSmall.err.rfind("isletrix-count: " + picture + ": tiles of 64 pixels need about ", 0), 0u);
    EXPECT_NE(tooSmall.err.find(" MB, over the memory budget of 1 MB\n"), std::string::npos) << tooSmall.err;
    // No tile side is given here, so the program looks for one itself and finds that 100K is too
    // little.
    const ProgramRun noTileFits = run({"--memory", "100K", picture});
    EXPECT_EQ(noTileFits.exitCode, 1);
    EXPECT_NE(noTileFits.err.find(": counting it needs about "), std::string::npos) << noTileFits.err;
}

TEST_F(IsletrixCount, ATileCutShortNamesTheFileAndTheTile)
{
    constexpr std::uint32_t Tile = 64;
    const std::string cut = file("cut.tif").string();
    // Each tile takes 64 x 64 = 4096 bytes. Cutting off three of them and 10 bytes more removes
    // tiles ten to twelve and the end of the ninth, which is the first tile of the third row: x 0,
    // y 128.
    writeTiledBigTiffByHand(cut, 256, 192, Tile, [](std::uint64_t i) {
        return std::vector<std::uint8_t>(Tile * Tile, std::uint8_t(i % 2 ? 255 : 0));
    }, false);
    // 4 x 3 tiles: the last ends the file; the cut reaches into the ninth.
    fs::resize_file(cut, fs::file_size(cut) - 3 * Tile * Tile - 10);
    // Counting tiles of 100 do not line up with the stored tiles of 64, so y 128 in the message is
    // the position of the stored tile.
    const ProgramRun counted = run({"--tile", "100", cut});
    EXPECT_EQ(counted.exitCode, 1);
    EXPECT_EQ(counted.err.rfind("isletrix-count: " + cut + ": tile at x 0, y 128 cannot be read (", 0), 0u)
        << counted.err;
}

TEST_F(IsletrixCount, TilesCountThePlaneAskedForAsTheWholeCountDoes)
{
    const std::string stack = std::string(ISLETRIX_SAMPLES_DIR) + "/nuclei.ome.tif";
    // A channel by number with the maximum over z, a channel by name with one z and one time, and
    // a plain page number.
    const std::vector<std::vector<std::string>> planes = {
        {"--channel", "2", "--z", "max"}, {"--channel", "DAPI", "--z", "2", "--time", "2"}, {"--page", "3"}};
    for (const auto& plane : planes) {
        SCOPED_TRACE(plane[1]);
        std::vector<std::string> whole = {"--csv", "--threshold", "auto"};
        whole.insert(whole.end(), plane.begin(), plane.end());
        whole.push_back(stack);
        std::vector<std::string> tiled = whole;
        tiled.insert(tiled.begin() + 1, {"--tile", "13"});
        const ProgramRun wholeRun = run(whole);
        // The whole count has to succeed first; otherwise two runs failing in the same way would
        // pass as equal.
        ASSERT_EQ(wholeRun.exitCode, 0) << wholeRun.err;
        const ProgramRun tiledRun = run(tiled);
        EXPECT_EQ(tiledRun.out, wholeRun.out);
        // Messages have to agree as well, so counting in tiles adds no notice of its own.
        EXPECT_EQ(tiledRun.err, wholeRun.err);
    }
}
