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
    void open(const struct ::stat* existing);
    void openTemporary(const struct ::stat* existing);
    void openInPlace(const struct ::stat& existing);
    void reserve();
    void flush();
    void abandon() noexcept;
    [[noreturn]] void stopped(int signal);
    [[noreturn]] void fail(const std::string& reason);
    [[noreturn]] void failErrno(int error);
    [[noreturn]] void tooLarge();

    std::string path_;   // as given: errors name it
    std::string target_; // the file finally written, links followed
    std::string temporary_;
    std::uint64_t size_;
    std::uint64_t written_ = 0;
    std::uint64_t oldSize_ = 0; // of the file rewritten in place
    std::vector<std::uint8_t> buffer_;
    int fd_ = -1;
    bool inPlace_ = false;
    bool touched_ = false; // an in-place write has begun overwriting
    bool committed_ = false;
};

} // namespace isletrix
