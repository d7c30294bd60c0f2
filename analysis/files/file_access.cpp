/*
 * Loads a regular file, whole or just its leading bytes, into a vector. The path is checked by
 * stat before anything is opened, then Fd opens it and checks the opened file again, since the
 * name may have changed hands in between. Failures leave through refuse() as a FileError that
 * starts with the path.
 */
#include "analysis/files/file_access.h"
#include "analysis/files/file_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace isletrix {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    throw FileError(path + ": " + reason);
}

class Fd {
public:
    // Non-blocking, so a pipe swapped in after the stat check cannot hang the open.
    explicit Fd(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        if (fd_ < 0)
            refuse(path, std::string("cannot read the file (") + std::strerror(errno) + ")");
        struct stat st {};
        // No destructor runs when a constructor throws, so the descriptor is closed by hand before
        // refusing.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int error = errno;
            ::close(fd_);
            refuse(path, S_ISREG(st.st_mode) ? std::string("cannot read the file (") + std::strerror(error) + ")"
                                             : std::string("not a picture file (it is ") + fileKind(st.st_mode) + ")");
        }
        size_ = std::uint64_t(st.st_size);
    }
    ~Fd() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    std::uint64_t size() const { return size_; }

    // Reads up to n bytes; fewer only at the end of the file.
    std::size_t read(std::uint8_t* out, std::size_t n, const std::string& path) const
    {
        std::size_t done = 0;
        while (done < n) {
            // One call may return less than asked: for n = 100, a read of 60 is followed by a
            // request for the other 40.
            const ssize_t got = ::read(fd_, out + done, n - done);
            if (got == 0)
                break;
            if (got < 0) {
                // A signal arrived before any data did; done is unchanged, so the same request is
                // repeated.
                if (errno == EINTR)
                    continue;
                refuse(path, std::string("cannot read the file (") + std::strerror(errno) + ")");
            }
            done += std::size_t(got);
        }
        return done;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

} // namespace

const char* fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

void requireRegularMode(const std::string& path, mode_t mode)
{
    if (!S_ISREG(mode))
        refuse(path, std::string("not a picture file (it is ") + fileKind(mode) + ")");
}

void requireRegularFile(const std::string& path)
{
    struct stat st {};
    // Follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &st) != 0)
        refuse(path, std::string("cannot read the file (") + std::strerror(errno) + ")");
    requireRegularMode(path, st.st_mode);
}

std::vector<std::uint8_t> readWholeFile(const std::string& path, std::uint64_t maxBytes)
{
    requireRegularFile(path);
    const Fd fd(path);
    // Checked before the buffer is allocated, so maxBytes also bounds the memory taken.
    if (fd.size() > maxBytes)
        refuse(path, "file too large (" + std::to_string(fd.size()) + " bytes)");
    std::vector<std::uint8_t> bytes(std::size_t(fd.size()));
    // Trims the buffer if the file shrank after it was opened; bytes appended since then are not
    // read.
    bytes.resize(fd.read(bytes.data(), bytes.size(), path));
    return bytes;
}

std::vector<std::uint8_t> readFileHead(const std::string& path, std::size_t count)
{
    requireRegularFile(path);
    const Fd fd(path);
    std::vector<std::uint8_t> bytes(count);
    // With count 100 and a 60-byte file, 60 bytes remain; an empty file gives an empty vector.
    bytes.resize(fd.read(bytes.data(), count, path));
    return bytes;
}

} // namespace isletrix
