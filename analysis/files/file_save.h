#pragma once

#include "analysis/files/file_error.h"

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace isletrix {

// A file that could not be saved. stopSignal() is the signal that stopped the
// save part-way (see requestSaveStop), or 0.
class SaveError : public FileError {
public:
    explicit SaveError(const std::string& message, int stopSignal = 0)
        : FileError(message), stopSignal_(stopSignal)
    {
    }
    int stopSignal() const noexcept { return stopSignal_; }

private:
    int stopSignal_;
};

// Asks the save in progress to stop before its next chunk, on behalf of
// `signal`. Async-signal-safe: meant to be called from a signal handler.
void requestSaveStop(int signal) noexcept;

// The signal of a pending stop request, or 0; the request is cleared.
int takeSaveStop() noexcept;

// The file a save replaces, found by following links (a dangling one names
// the file to create), and the temporary file beside it that takes its name
// at commit(): FileSave writes through it, and so does a writer that learns
// its size only at the end. What is not a regular file is refused, and so is
// a file the user may not write. Every failure throws SaveError naming the
// path as given; without commit() the temporary file is removed.
class SaveTarget {
public:
    explicit SaveTarget(const std::string& path);
    ~SaveTarget() { abandon(); }
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    const std::string& path() const { return path_; }     // as given
    const std::string& target() const { return target_; } // links followed
    // The file replaced, or nullptr when there is none yet.
    const struct ::stat* existing() const { return exists_ ? &existing_ : nullptr; }

    // Opens the temporary file, read-write, with the old file's mode, owner
    // and group. False, with nothing left behind, where renaming it over the
    // old file could not keep that file's identity (several hard links, an
    // owner not ours to give, a folder not ours to write): the file is then
    // to be rewritten in place.
    bool openTemporary();
    int fd() const { return fd_; }

    // The temporary file, synced, takes the target's name. A pending stop
    // request is honoured before the old file is replaced.
    void commit();
    void abandon() noexcept;

    // SaveErrors naming the file; `touched` notes an in-place file left
    // part-written.
    [[noreturn]] void stopped(int signal, bool touched = false) const;
    [[noreturn]] void fail(const std::string& reason, bool touched = false) const;
    [[noreturn]] void failErrno(int error, bool touched = false) const;
    [[noreturn]] void tooLarge(bool touched = false) const;

    // Whether a file of `size` bytes would pass the process's file-size
    // limit (writing past it would end the process with SIGXFSZ).
    static bool exceedsFileSizeLimit(std::uint64_t size);

private:
    std::string path_;
    std::string target_;
    std::string temporary_;
    struct ::stat existing_ {};
    bool exists_ = false;
    int fd_ = -1;
};

// Writes a file of a known size, replacing any file of that name while keeping
// its identity: a symbolic link is followed (a dangling one creates its
// target), the mode, owner and group are kept, and so are hard links.
//
// The bytes go to a temporary file beside the target, renamed over it at
// commit(), so a failure leaves the old file as it was. When the rename could
// not keep the file's identity (owner not ours to give, several hard links,
// folder not writable), the file is rewritten in place instead, its space
// reserved first so that a full disk fails before any byte is overwritten.
// A target that is not a regular file is refused.
//
// Every failure throws SaveError naming the file; one that left an in-place
// file part-written says so. Without commit() the save is abandoned and its
// temporary file removed.
class FileSave {
public:
    FileSave(const std::string& path, std::uint64_t size);
    ~FileSave();
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    void commit();

    // Whether the existing file is being rewritten in place.
    bool inPlace() const { return inPlace_; }

private:
    void openInPlace(const struct ::stat& existing);
    void reserve();
    void flush();
    void abandon() noexcept;
    [[noreturn]] void stopped(int signal);
    [[noreturn]] void fail(const std::string& reason);
    [[noreturn]] void failErrno(int error);
    [[noreturn]] void tooLarge();

    SaveTarget target_;
    std::uint64_t size_;
    std::uint64_t written_ = 0;
    std::uint64_t oldSize_ = 0; // of the file rewritten in place
    std::vector<std::uint8_t> buffer_;
    int fd_ = -1; // of the file rewritten in place, else the temporary's
    bool inPlace_ = false;
    bool touched_ = false; // an in-place write has begun overwriting
    bool committed_ = false;
};

} // namespace isletrix
