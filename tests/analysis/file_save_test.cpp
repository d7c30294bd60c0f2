// Saving over existing files: what the replaced file was (its mode, owner,
// links) must survive, and nothing may be left beside it.

#include "analysis/files/bmp.h"
#include "analysis/files/file_save.h"

#include "child_process.h"
#include "save_folder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

using namespace isletrix;
using isletrix::testing_files::inChild;
using isletrix::testing_files::NoGroup;
using isletrix::testing_files::Nobody;
using isletrix::testing_files::SaveFolder;
namespace fs = std::filesystem;

namespace {

class FileSaving : public SaveFolder {
protected:
    FileSaving() : SaveFolder("isletrix_save_") {}

    // The picture's file bytes as a string, so that they compare directly with contents().
    static std::string encoded(const Picture& picture)
    {
        const auto bytes = encodeBmp(picture);
        return {bytes.begin(), bytes.end()};
    }
    // The struct keyword is needed, since the function stat() hides the type of the same name.
    static struct stat statOf(const std::string& file)
    {
        struct stat s {};
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a failed stat the caller gets the zeroed struct and the test goes on.
        EXPECT_EQ(::stat(file.c_str(), &s), 0) << file;
        return s;
    }
};

// The two pictures differ in size as well as colour, so an old file, a new one and a mixture of
// both can be told apart.
const Picture Before(2, 2, rgb(128, 128, 128));
const Picture After(5, 3, rgb(10, 200, 30));

TEST_F(FileSaving, KeepsTheModeOfTheFileItReplaces)
{
    // Under a umask of 022 a file merely created gets at most 0644, so 0666 shows that the mode
    // was carried over and not left to the umask.
    for (const mode_t mode : {0600, 0640, 0604, 0750, 0666}) {
        const std::string file = path("out.bmp");
        writeBmpFile(Before, file);
        ::chmod(file.c_str(), mode);
        writeBmpFile(After, file);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type
        // that st_mode also holds.
        EXPECT_EQ(statOf(file).st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(contents(file), encoded(After));
        EXPECT_EQ(entries(), std::set<std::string>{"out.bmp"});
        fs::remove(file);
    }
    // A new file gets the usual mode.
    for (const mode_t mask : {022, 077, 002}) {
        // The umask belongs to the whole process, so it is put back right after the save, before
        // any check.
        const mode_t old = ::umask(mask);
        writeBmpFile(After, path("new.bmp"));
        ::umask(old);
        // A mask of 022 gives 0644, 077 gives 0600 and 002 gives 0664.
        EXPECT_EQ(statOf(path("new.bmp")).st_mode & 07777, 0666 & ~mask) << std::oct << mask;
        fs::remove(path("new.bmp"));
    }
}

TEST_F(FileSaving, FollowsSymbolicLinksToTheFileTheyName)
{
    fs::create_directories(dir_ / "sub");
    fs::create_directories(dir_ / "elsewhere");
    struct Case {
        const char* name;
        // Made in this order. A link may be made before its target exists, as the chain's first
        // one is. A relative target counts from the link's own folder: ../real.bmp in sub is
        // real.bmp in the test's folder.
        std::vector<std::pair<std::string, std::string>> links; // name, what it points to
        std::string saveTo;
        std::string written;
    };
    const Case cases[] = {
        {"relative link", {{"out.bmp", "real.bmp"}}, "out.bmp", "real.bmp"},
        {"link into a sub-folder, relative to the link's own folder",
            {{"sub/out.bmp", "../elsewhere/real.bmp"}}, "sub/out.bmp", "elsewhere/real.bmp"},
        {"absolute link", {{"out.bmp", path("elsewhere/real.bmp")}}, "out.bmp", "elsewhere/real.bmp"},
        {"chain of links", {{"out.bmp", "sub/middle.bmp"}, {"sub/middle.bmp", "../real.bmp"}}, "out.bmp", "real.bmp"},
    };
    for (const Case& c : cases) {
        for (const auto& link : c.links)
            fs::create_symlink(link.second, path(link.first));
        // The second round finds the links dangling, since the first ends by removing the target;
        // the save must then create the file where the last link points.
        for (const bool targetExists : {true, false}) {
            if (targetExists)
                writeBmpFile(Before, path(c.written));
            writeBmpFile(After, path(c.saveTo));
            EXPECT_EQ(contents(path(c.written)), encoded(After)) << c.name << (targetExists ? "" : ", dangling");
            for (const auto& link : c.links)
                EXPECT_TRUE(fs::is_symlink(path(link.first))) << c.name;
            // What the listing must hold, sub-folders included: a temporary file left beside the
            // link or beside its target would show up as an extra entry.
            std::set<std::string> expected{"sub", "elsewhere", c.written};
            for (const auto& link : c.links)
                expected.insert(link.first);
            EXPECT_EQ(entries(), expected) << c.name;
            fs::remove(path(c.written));
        }
        for (const auto& link : c.links)
            fs::remove(path(link.first));
    }

    // A link that names itself never resolves, so the save has to report the system's error
    // instead of replacing the link.
    fs::create_symlink("loop.bmp", path("loop.bmp"));
    EXPECT_EQ(messageOf([&] { writeBmpFile(After, path("loop.bmp")); }),
        path("loop.bmp") + ": cannot write (Too many levels of symbolic links)");
}

TEST_F(FileSaving, AHardLinkedFileIsRewrittenInPlaceForAllItsNames)
{
    const std::string file = path("a.bmp");
    writeBmpFile(Before, file);
    fs::create_hard_link(file, path("b.bmp"));
    // A rename would give a.bmp a new inode and leave b.bmp with the old picture, so an unchanged
    // inode and a link count of 2 show that the file itself was rewritten.
    const ino_t inode = statOf(file).st_ino;
    // Larger, then smaller again: the file must end where the picture does.
    for (const Picture& p : {After, Before}) {
        writeBmpFile(p, file);
        EXPECT_EQ(contents(path("b.bmp")), encoded(p));
        EXPECT_EQ(statOf(file).st_ino, inode);
        EXPECT_EQ(statOf(file).st_nlink, 2u);
        EXPECT_EQ(entries(), (std::set<std::string>{"a.bmp", "b.bmp"}));
    }
}

// A stop before the first byte leaves even a file rewritten in place as it
// was, its length included (the space claimed for the new one given back).
TEST_F(FileSaving, AStopBeforeTheFirstByteLeavesTheFileAsItWas)
{
    // At three bytes a pixel this is 1,080,000 bytes against 1,048,576, so the save takes more
    // than one write.
    const Picture big(600, 600, rgb(1, 2, 3)); // past the 1 MiB written at a time
    // A file with one name can be replaced, one with two names has to be rewritten in place; both
    // ways must honour the stop.
    for (const bool linked : {false, true}) {
        const std::string file = path("a.bmp");
        writeBmpFile(Before, file);
        if (linked)
            fs::create_hard_link(file, path("b.bmp"));
        const std::set<std::string> before = entries();
        // Requested before the save begins, so the save finds it already pending. The second
        // round's first save runs outside the try, so this test relies on the request not
        // outlasting the save it stops.
        requestSaveStop(SIGTERM);
        // Stays 0 if the save finishes without throwing, which the check below then reports.
        int signal = 0;
        try {
            writeBmpFile(big, file);
        } catch (const SaveError& e) {
            signal = e.stopSignal();
        }
        EXPECT_EQ(signal, SIGTERM) << linked;
        EXPECT_EQ(fs::file_size(file), encoded(Before).size()) << linked;
        EXPECT_TRUE(contents(file) == encoded(Before)) << linked;
        EXPECT_EQ(entries(), before) << linked;
        fs::remove(file);
        // In the unlinked round there is no b.bmp; fs::remove just returns false for a missing
        // file.
        fs::remove(path("b.bmp"));
    }
}

TEST_F(FileSaving, RefusesWhatIsNotARegularFile)
{
    fs::create_directories(dir_ / "folder.bmp");
    // Opening a pipe for writing normally blocks until there is a reader, so a save that did not
    // check the file's type first could hang here.
    ASSERT_EQ(::mkfifo(path("pipe.bmp").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", path("device.bmp"));
    fs::create_symlink("folder.bmp", path("to-folder.bmp"));
    const std::set<std::string> before = entries();
    struct Case {
        std::string leaf;
        std::string why;
    };
    const Case cases[] = {
        {"folder.bmp", "it is a folder, not a file"},
        {"to-folder.bmp", "it is a folder, not a file"},
        {"pipe.bmp", "it is a named pipe, not a file"},
        {"device.bmp", "it is a device, not a file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { writeBmpFile(After, path(c.leaf)); }), path(c.leaf) + ": cannot write (" + c.why + ")");
        EXPECT_EQ(entries(), before) << c.leaf;
    }
    EXPECT_TRUE(fs::is_fifo(path("pipe.bmp")));
    // The save follows the link, and a test run as root could replace the real device, so it is
    // checked to be still there.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(FileSaving, KeepsTheOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    const std::string file = path("out.bmp");
    writeBmpFile(Before, file);
    ASSERT_EQ(::chown(file.c_str(), Nobody, NoGroup), 0);
    ::chmod(file.c_str(), 0640);
    // Root does the saving, so a replacement file would belong to root unless it were handed to
    // the old owner and group.
    writeBmpFile(After, file);
    const struct stat s = statOf(file);
    EXPECT_EQ(s.st_uid, Nobody);
    EXPECT_EQ(s.st_gid, NoGroup);
    EXPECT_EQ(s.st_mode & 07777, 0640u);
    EXPECT_EQ(contents(file), encoded(After));
}


// Saves as the unprivileged user; returns the error message or "no error".
std::string saveAsNobody(const Picture& picture, const std::string& file)
{
    // Done in a child because a process that has given up root this way cannot take it back, and
    // the later tests would run as nobody.
    return inChild([&]() -> std::string {
        // The group goes first: once the user is no longer root, the process may not change to
        // another group.
        if (::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0)
            return "cannot become nobody";
        writeBmpFile(picture, file);
        return "no error";
    });
}

// Where a rename cannot keep the file as it was, it is rewritten in place.
TEST_F(FileSaving, WritesInPlaceWhereTheFileCannotBeReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user (bmp_test covers the read-only folder unprivileged)";
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t fileOwner;
        mode_t fileMode;
        bool saved;
    };
    // The first file could be replaced, but nobody cannot give the new one to root, so it is
    // written in place. In the 0755 folders nobody cannot create a file beside the old one. The
    // last could be swapped by a rename, as the folder is open, but the file's own mode forbids
    // writing and the save must respect that.
    const Case cases[] = {
        {"another owner's writable file in an open folder", 0777, 0, 0666, true},
        {"own file in a folder not ours to write", 0755, Nobody, 0644, true},
        {"own read-only file in a folder not ours to write", 0755, Nobody, 0444, false},
        {"another owner's read-only file in an open folder", 0777, 0, 0644, false},
    };
    for (const Case& c : cases) {
        const std::string file = path("out.bmp");
        writeBmpFile(Before, file);
        ::chown(file.c_str(), c.fileOwner, c.fileOwner ? NoGroup : 0);
        ::chmod(file.c_str(), c.fileMode);
        ::chmod(dir_.c_str(), c.folderMode);
        // Taken after the owner and modes are set, as the state the save has to keep.
        const struct stat old = statOf(file);

        const std::string message = saveAsNobody(After, file);
        if (c.saved) {
            EXPECT_EQ(message, "no error") << c.name;
            EXPECT_EQ(contents(file), encoded(After)) << c.name;
        } else {
            EXPECT_EQ(message, file + ": cannot write (Permission denied)") << c.name;
            EXPECT_EQ(contents(file), encoded(Before)) << c.name;
        }
        const struct stat now = statOf(file);
        // The same inode is expected of the refused saves too: neither outcome may put another
        // file under this name.
        EXPECT_EQ(now.st_ino, old.st_ino) << c.name;
        EXPECT_EQ(now.st_uid, old.st_uid) << c.name;
        EXPECT_EQ(now.st_gid, old.st_gid) << c.name;
        EXPECT_EQ(now.st_mode, old.st_mode) << c.name;
        EXPECT_EQ(entries(), std::set<std::string>{"out.bmp"}) << c.name;
        ::chmod(dir_.c_str(), 0755);
        fs::remove(file);
    }
}

// The space is claimed before anything is written: on a full disk even a
// file rewritten in place is left as it was.
TEST_F(FileSaving, AFullDiskFailsBeforeTheOldFileIsTouched)
{
    const Picture big(600, 600, rgb(1, 2, 3)); // 1.08 MB, past the 1 MiB disk
    // The child reports through the returned string, and the test itself decides between skipping,
    // passing and failing.
    const std::string result = inChild([&]() -> std::string {
        // A small disk of its own, in a mount namespace that ends with the child.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=1m") != 0)
            return "skip";
        writeBmpFile(Before, path("alone.bmp"));
        writeBmpFile(Before, path("linked.bmp"));
        // One file with a single name and one with two, so that both replacing and rewriting in
        // place meet the full disk.
        fs::create_hard_link(path("linked.bmp"), path("also.bmp"));
        for (const char* leaf : {"alone.bmp", "linked.bmp"}) {
            const std::string message = messageOf([&] { writeBmpFile(big, path(leaf)); });
            if (message != path(leaf) + ": cannot write (No space left on device)")
                return message;
            if (contents(path(leaf)) != encoded(Before) || fs::file_size(path(leaf)) != encoded(Before).size())
                return std::string(leaf) + " was changed";
            // A partly written temporary file would also keep holding the little space there is.
            if (entries() != std::set<std::string>{"alone.bmp", "also.bmp", "linked.bmp"})
                return "files left beside " + std::string(leaf);
        }
        return "ok";
    });
    if (result == "skip")
        GTEST_SKIP() << "needs the right to mount a small file system";
    EXPECT_EQ(result, "ok");
}

} // namespace
