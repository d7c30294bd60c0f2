// The tiled BigTIFF save: every pixel back as given whatever the tile order
// and edges, read by libtiff itself; and the save rules of FileSave (old file
// whole until commit, nothing left beside it, stops honoured, errors naming
// the file).

#include "analysis/files/picture_files.h"
#include "analysis/files/tiled_tiff_write.h"

#include "child_process.h"
#include "save_folder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace isletrix;
using isletrix::testing_files::inChild;
using isletrix::testing_files::NoGroup;
using isletrix::testing_files::Nobody;
using isletrix::testing_files::SaveFolder;
namespace fs = std::filesystem;

namespace {


// A colour every pixel has its own of, with all three channels distinct, so
// that a swapped channel, row or tile shows.
Color colourAt(int x, int y, unsigned salt = 0)
{
    // Each coordinate and the salt is multiplied by its own odd constant, so swapping x and y
    // gives another hash, and the shift and multiply steps spread the differences down into the
    // low bits. The arithmetic is on unsigned 32-bit values, where overflow simply wraps. The mask
    // keeps 24 bits, one byte per channel; pixel (0, 0) with salt 0 comes out as 0, black.
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0xFFFFFF;
}

// The top left pixel of a tile in picture coordinates, not its column and row in the grid: with
// tiles of 16 the second one across is {16, 0}.
struct Tile {
    int x, y;
};

// Steps over the picture row by row, so the order is known before a test shuffles or cuts the
// list. A picture of 37 x 53 with tiles of 16 has x at 0, 16, 32 and y at 0, 16, 32, 48, twelve
// tiles in all, those on the right and bottom edges reaching past the picture.
std::vector<Tile> tilesOf(int width, int height, int tile)
{
    std::vector<Tile> tiles;
    for (int y = 0; y < height; y += tile)
        for (int x = 0; x < width; x += tile)
            tiles.push_back({x, y});
    return tiles;
}

// Gives each tile its own buffer, exactly as large as the part inside the
// picture with a stride wider than that part: a read past it or with the
// wrong stride shows (as wrong pixels, or to AddressSanitizer).
void writeTiles(TiledTiffWriter& writer, int width, int height, const std::vector<Tile>& tiles, unsigned salt = 0)
{
    const int t = writer.tile();
    for (const Tile& tile : tiles) {
        // For the tile at (32, 48) of a 37 x 53 picture with tiles of 16, both cols and rows are
        // 5, the stride is 8 and the buffer holds 4 * 8 + 5 = 37 colours.
        const int cols = std::min(t, width - tile.x);
        const int rows = std::min(t, height - tile.y);
        const std::size_t stride = std::size_t(cols) + 3;
        // The last row gets no padding after it, so the buffer ends exactly at the last pixel of
        // the picture part. The gaps between the rows keep InvalidColor.
        std::vector<Color> pixels(std::size_t(rows - 1) * stride + std::size_t(cols), InvalidColor);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                pixels[std::size_t(r) * stride + std::size_t(c)] = colourAt(tile.x + c, tile.y + r, salt);
        writer.writeTile(tile.x, tile.y, pixels.data(), stride);
    }
}

// Tiles go in row order and commit is called, so the file is complete on return. Tests give an old
// file salt 1 and the new one the default 0, which makes the two pictures differ even where they
// overlap.
void saveWhole(const std::string& path, int width, int height, int tile, unsigned salt = 0)
{
    TiledTiffWriter writer(path, width, height, tile);
    writeTiles(writer, width, height, tilesOf(width, height, tile), salt);
    writer.commit();
}

// What libtiff finds in the file, its pixels as 0x00BBGGRR.
struct TiffFacts {
    // The defaults stand for a file libtiff could not open: opened is false and the pixel list is
    // empty, so a comparison with expected pixels fails instead of passing by accident.
    bool opened = false;
    bool bigTiff = false;
    bool tiled = false;
    std::uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0;
    std::uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, compression = 0;
    int directories = 0;
    std::vector<Color> pixels;
};

// Reads tags and pixels through libtiff alone, without the program's own reader, so an error
// shared by the program's writer and reader cannot hide. Nothing is asserted here; callers judge
// the facts returned.
TiffFacts readWithLibtiff(const std::string& path)
{
    TiffFacts f;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return f;
    f.opened = true;
    f.bigTiff = TIFFIsBigTIFF(tif);
    f.tiled = TIFFIsTiled(tif);
    // TIFFGetField takes its targets as untyped variadic arguments, so the compiler does not check
    // their size. The dimensions need 32-bit fields, while the bits, samples, planar, photometric
    // and compression tags need 16-bit ones; changing a field's type in TiffFacts would corrupt
    // memory or values.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &f.tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &f.tileLength);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &f.compression);
    f.directories = TIFFNumberOfDirectories(tif);
    // The width is widened before multiplying, so the product is not limited to 32 bits.
    std::vector<std::uint32_t> abgr(std::size_t(f.width) * f.height);
    // Asking for the top left orientation puts row 0 first, where libtiff's plain RGBA call starts
    // from the bottom row. If decoding fails, pixels stays empty. Each value holds red in its
    // lowest byte and alpha in its highest, so masking off the alpha leaves the Color layout.
    if (TIFFReadRGBAImageOriented(tif, f.width, f.height, abgr.data(), ORIENTATION_TOPLEFT, 0))
        for (const std::uint32_t p : abgr)
            f.pixels.push_back(p & 0xFFFFFF);
    TIFFClose(tif);
    return f;
}

// Lists the colours row by row from the top, the same order as readWithLibtiff, so that the two
// vectors can be compared directly.
std::vector<Color> expectedPixels(int width, int height, unsigned salt = 0)
{
    std::vector<Color> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(colourAt(x, y, salt));
    return pixels;
}

// The tests take from the base the folder dir_, path() for a name inside it, contents() for a
// file's bytes and entries() for the names found there, subfolders and what they hold included.
class TiledTiffSaving : public SaveFolder {
protected:
    TiledTiffSaving() : SaveFolder("isletrix_tiled_") {}
};

// Each picture is written with its tiles in a shuffled order, then read back twice, once by
// libtiff and once by readRaster, and both must give the colours that went in.
TEST_F(TiledTiffSaving, EveryPixelComesBackWhateverTheOrderOfTiles)
{
    struct Case {
        int width, height, tile;
    };
    // The last case has three columns of tiles, the third a single pixel wide (513 - 512), and two
    // rows, the second 255 pixels high (511 - 256).
    const Case cases[] = {
        {37, 53, 16},  // neither side a multiple of the tile
        {64, 48, 16},  // both sides multiples
        {1, 1, 16},    // one pixel in one tile
        {300, 17, 32}, // a row of tiles, the bottom cut to one pixel
        {16, 200, 16}, // a column of tiles
        {513, 511, 256},
    };
    // A fixed seed, so that a failing order comes back on the next run.
    std::mt19937 shuffle(7);
    for (const Case& c : cases) {
        const std::string file = path("out.tif");
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + std::to_string(c.tile);
        std::vector<Tile> tiles = tilesOf(c.width, c.height, c.tile);
        std::shuffle(tiles.begin(), tiles.end(), shuffle);
        {
            // The writer lives in a scope of its own, so it is destroyed before the file is read.
            TiledTiffWriter writer(file, c.width, c.height, c.tile);
            writeTiles(writer, c.width, c.height, tiles);
            writer.commit();
        }
        const TiffFacts f = readWithLibtiff(file);
        ASSERT_TRUE(f.opened) << label;
        EXPECT_TRUE(f.bigTiff) << label;
        EXPECT_TRUE(f.tiled) << label;
        EXPECT_EQ(f.directories, 1) << label;
        EXPECT_EQ(f.width, std::uint32_t(c.width)) << label;
        EXPECT_EQ(f.height, std::uint32_t(c.height)) << label;
        EXPECT_EQ(f.tileWidth, std::uint32_t(c.tile)) << label;
        EXPECT_EQ(f.tileLength, std::uint32_t(c.tile)) << label;
        EXPECT_EQ(f.bits, 8) << label;
        EXPECT_EQ(f.samples, 3) << label;
        EXPECT_EQ(f.planar, PLANARCONFIG_CONTIG) << label;
        EXPECT_EQ(f.photometric, PHOTOMETRIC_RGB) << label;
        // Asks only that some compression is used, not which one.
        EXPECT_NE(f.compression, COMPRESSION_NONE) << label;
        // Compared as a plain truth value, so that a failure prints the label and not a long list
        // of pixels.
        EXPECT_TRUE(f.pixels == expectedPixels(c.width, c.height)) << label;

        // The program's own reader sees the same picture.
        const Raster raster = readRaster(file);
        ASSERT_EQ(raster.kind, SampleKind::Rgb) << label;
        ASSERT_EQ(raster.bits, 8) << label;
        std::size_t wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The raster holds 16-bit samples, three to a pixel side by side, so pixel x
                // starts at 3 * x. Narrowing each to 8 bits loses nothing, since the depth was
                // asserted to be 8 above.
                const std::uint16_t* p = raster.row(y) + 3 * x;
                wrong += rgb(std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2])) != colourAt(x, y);
            }
        EXPECT_EQ(wrong, 0u) << label;
        EXPECT_EQ(entries(), std::set<std::string>{"out.tif"}) << label;
        fs::remove(file);
    }
}

// Each case prepares an old file, or none, saves a new picture over it and compares the file's
// mode, link count and neighbours with those from before.
TEST_F(TiledTiffSaving, ReplacesAFileKeepingWhatItWas)
{
    // Made once and kept through all the cases, which is why each expected list names it.
    fs::create_directories(dir_ / "elsewhere");
    struct Case {
        const char* name;
        // saveTo is the name handed to the writer, written the one through which the result is
        // checked. They differ for the link, where the picture must land in the target, and for
        // the hard link, where the other name must show the new picture too.
        std::string saveTo;
        std::string written;
        std::set<std::string> entries;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"a new file", "out.tif", "out.tif", {"elsewhere", "out.tif"}, [] {}},
        {"a file of mode 0640", "out.tif", "out.tif", {"elsewhere", "out.tif"},
            [&] {
                saveWhole(path("out.tif"), 20, 20, 16, 1);
                ::chmod(path("out.tif").c_str(), 0640);
            }},
        {"a link to a file elsewhere", "out.tif", "elsewhere/real.tif", {"elsewhere", "elsewhere/real.tif", "out.tif"},
            [&] {
                saveWhole(path("elsewhere/real.tif"), 20, 20, 16, 1);
                fs::create_symlink("elsewhere/real.tif", path("out.tif"));
            }},
        // Rewritten in place, so that both names see the new picture.
        {"a hard-linked file", "out.tif", "also.tif", {"elsewhere", "out.tif", "also.tif"},
            [&] {
                // The old picture has 6300 pixels and the new one 1961, so the rewrite in place
                // goes from a larger picture to a smaller one.
                saveWhole(path("out.tif"), 90, 70, 16, 1);
                fs::create_hard_link(path("out.tif"), path("also.tif"));
            }},
    };
    for (const Case& c : cases) {
        c.prepare();
        struct stat before {};
        // For the new file stat fails here, and the comparisons of mode and links below are
        // skipped.
        const bool existed = ::stat(path(c.written).c_str(), &before) == 0;
        saveWhole(path(c.saveTo), 37, 53, 16);
        const TiffFacts f = readWithLibtiff(path(c.written));
        EXPECT_TRUE(f.pixels == expectedPixels(37, 53)) << c.name;
        EXPECT_EQ(entries(), c.entries) << c.name;
        if (existed) {
            struct stat after {};
            ASSERT_EQ(::stat(path(c.written).c_str(), &after), 0) << c.name;
            EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
            EXPECT_EQ(after.st_nlink, before.st_nlink) << c.name;
            // The inode is compared only where a second name shares it: a new inode would leave
            // that name with the old picture. For a file with one name, a change of inode is
            // accepted.
            if (before.st_nlink > 1) {
                EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
            }
        }
        for (const std::string& e : c.entries)
            if (e != "elsewhere")
                fs::remove(path(e));
    }
}

// Abandoned, by an exception or by being dropped, a save leaves the old file
// byte for byte and nothing beside it; and so does a stop request, which
// carries its signal.
TEST_F(TiledTiffSaving, AnAbandonedOrStoppedSaveLeavesTheOldFileWhole)
{
    struct Case {
        const char* name;
        bool hardLinked; // the save would end rewriting it in place
        std::function<void(TiledTiffWriter&, const std::vector<Tile>&)> act;
        int signal; // the SaveError's, 0 for none expected
    };
    // The 90 x 70 picture has 6 x 5 = 30 tiles of 16, so half and rest take 15 each. Both cut at
    // the same index, so together they cover each tile once.
    const auto half = [](const std::vector<Tile>& tiles) {
        return std::vector<Tile>(tiles.begin(), tiles.begin() + std::ptrdiff_t(tiles.size() / 2));
    };
    const auto rest = [](const std::vector<Tile>& tiles) {
        return std::vector<Tile>(tiles.begin() + std::ptrdiff_t(tiles.size() / 2), tiles.end());
    };
    const Case cases[] = {
        {"dropped half-way", false, [&](TiledTiffWriter& w, const std::vector<Tile>& t) { writeTiles(w, 90, 70, half(t)); }, 0},
        {"dropped with every tile written", false,
            [&](TiledTiffWriter& w, const std::vector<Tile>& t) { writeTiles(w, 90, 70, t); }, 0},
        {"an exception half-way", false,
            [&](TiledTiffWriter& w, const std::vector<Tile>& t) {
                writeTiles(w, 90, 70, half(t));
                throw std::runtime_error("elsewhere");
            },
            0},
        {"stopped half-way", false,
            [&](TiledTiffWriter& w, const std::vector<Tile>& t) {
                writeTiles(w, 90, 70, half(t));
                // The request falls between two batches, and commit is never reached in this case,
                // so writeTile itself has to notice it and throw.
                requestSaveStop(SIGTERM);
                writeTiles(w, 90, 70, rest(t));
            },
            SIGTERM},
        {"stopped before commit", false,
            [&](TiledTiffWriter& w, const std::vector<Tile>& t) {
                writeTiles(w, 90, 70, t);
                // Every tile is already written, which leaves commit as the place where the
                // request must be honoured.
                requestSaveStop(SIGINT);
                w.commit();
            },
            SIGINT},
        {"hard-linked, stopped half-way", true,
            [&](TiledTiffWriter& w, const std::vector<Tile>& t) {
                writeTiles(w, 90, 70, half(t));
                requestSaveStop(SIGTERM);
                writeTiles(w, 90, 70, rest(t));
            },
            SIGTERM},
        {"hard-linked, stopped before commit", true,
            [&](TiledTiffWriter& w, const std::vector<Tile>& t) {
                writeTiles(w, 90, 70, t);
                requestSaveStop(SIGINT);
                w.commit();
            },
            SIGINT},
    };
    for (const Case& c : cases) {
        const std::string file = path("out.tif");
        saveWhole(file, 40, 30, 16, 1);
        if (c.hardLinked)
            fs::create_hard_link(file, path("also.tif"));
        const std::string old = contents(file);
        const std::set<std::string> before = entries();
        int signal = 0;
        std::string message;
        try {
            // The writer is declared inside the try block, so it is gone, by unwinding or by the
            // end of the scope, before the folder is examined below.
            TiledTiffWriter writer(file, 90, 70, 16);
            c.act(writer, tilesOf(90, 70, 16));
        } catch (const SaveError& e) {
            // Only a SaveError carries a signal. The second handler takes the error thrown by the
            // case itself, which leaves signal at 0 as that case expects.
            signal = e.stopSignal();
            message = e.what();
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(signal, c.signal) << c.name;
        if (c.signal != 0) {
            EXPECT_EQ(message, file + ": not saved: interrupted") << c.name;
        }
        // A request is made through a free function, not through the writer, so it could outlive
        // the save it stopped. Getting 0 here shows that nothing is pending for the next case.
        EXPECT_EQ(takeSaveStop(), 0) << c.name << ": the request was not taken";
        EXPECT_TRUE(contents(file) == old) << c.name;
        EXPECT_EQ(entries(), before) << c.name;
        fs::remove(file);
        // Without a hard link there is no such file, and fs::remove then just returns false.
        fs::remove(path("also.tif"));
    }
}


TEST_F(TiledTiffSaving, FailuresNameTheFileAndPrintNothing)
{
    fs::create_directories(dir_ / "folder.tif");
    fs::create_directories(dir_ / "shut");
    ::chmod(path("shut").c_str(), 0555);
    struct Case {
        std::string file;
        std::string why;
    };
    const Case cases[] = {
        {path("missing/out.tif"), "No such file or directory"},
        {path("folder.tif"), "it is a folder, not a file"},
        {path("shut/out.tif"), "Permission denied"},
    };
    for (const Case& c : cases) {
        // Capture starts before the child does, so the child inherits the redirected stream and
        // whatever it prints is caught as well.
        testing::internal::CaptureStderr();
        // Root writes anywhere: the unwritable folder is tried as nobody.
        const std::string message = inChild([&]() -> std::string {
            // The group has to change first, because a process that has given up root may no
            // longer change it. This happens in a child since the test process could not take root
            // back afterwards.
            if (::geteuid() == 0 && (::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0))
                return "cannot become nobody";
            return messageOf([&] { saveWhole(c.file, 37, 53, 16); });
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.file;
        EXPECT_EQ(message, c.file + ": cannot write (" + c.why + ")");
    }
    // No partial file is left in either folder, and the missing folder was not created.
    EXPECT_EQ(entries(), (std::set<std::string>{"folder.tif", "shut"}));
}

// libtiff's own write failing half-way (a full disk): a SaveError naming the
// file, the old file whole, nothing printed.
TEST_F(TiledTiffSaving, AFullDiskFailsWithTheOldFileWhole)
{
    // The checks return text instead of using assertions, since a failure recorded in the child's
    // memory would not reach the parent's test result.
    const std::string result = inChild([&]() -> std::string {
        // The child gets its own mount namespace, and the mounts are made private first so that
        // the small file system does not spread to the rest of the machine. If any of the three
        // steps is refused, the test is skipped.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k") != 0)
            return "skip";
        const std::string file = path("out.tif");
        saveWhole(file, 40, 30, 16, 1);
        const std::string old = contents(file);
        testing::internal::CaptureStderr();
        // Every pixel its own colour: 600 x 600 hardly compresses.
        const std::string message = messageOf([&] { saveWhole(file, 600, 600, 64); });
        const std::string printed = testing::internal::GetCapturedStderr();
        if (message != file + ": cannot write (No space left on device)")
            return message;
        if (!printed.empty())
            return "printed: " + printed;
        if (contents(file) != old)
            return "the old file was changed";
        if (entries() != std::set<std::string>{"out.tif"})
            return "files left beside it";
        return "ok";
    });
    if (result == "skip")
        GTEST_SKIP() << "needs the right to mount a small file system";
    EXPECT_EQ(result, "ok");
}

// Wrong use of the writer is reported as std::logic_error, apart from the SaveError of a save that
// fails or is stopped, and it too leaves no file behind.
TEST_F(TiledTiffSaving, TilesMissingTwiceOrMisplacedAreTheCallersFault)
{
    const std::string file = path("out.tif");
    const std::vector<Tile> all = tilesOf(37, 53, 16);
    const std::vector<Color> someTile(16 * 16, White);
    struct Case {
        const char* name;
        std::function<void(TiledTiffWriter&)> act;
    };
    // With a 37 x 53 picture and tiles of 16, x = 8 lies inside the picture but not on a multiple
    // of 16, while x = 48 is on the grid but beyond the last column at 32. The missing tile can
    // only show at commit, once the caller claims to be done.
    const Case cases[] = {
        {"a tile written twice", [&](TiledTiffWriter& w) { writeTiles(w, 37, 53, {all[0], all[1], all[0]}); }},
        {"a tile missing", [&](TiledTiffWriter& w) {
             writeTiles(w, 37, 53, std::vector<Tile>(all.begin() + 1, all.end()));
             w.commit();
         }},
        {"a tile off the grid", [&](TiledTiffWriter& w) { w.writeTile(8, 0, someTile.data(), 16); }},
        {"a tile past the picture", [&](TiledTiffWriter& w) { w.writeTile(48, 0, someTile.data(), 16); }},
    };
    for (const Case& c : cases) {
        {
            TiledTiffWriter writer(file, 37, 53, 16);
            EXPECT_THROW(c.act(writer), std::logic_error) << c.name;
        }
        EXPECT_EQ(entries(), std::set<std::string>{}) << c.name;
    }
}

} // namespace
