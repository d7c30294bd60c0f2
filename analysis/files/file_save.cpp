#include "analysis/files/file_save.h"
#include "analysis/files/file_access.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace isletrix {
namespace {

std::atomic<int> stopRequest{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop request is set from signal handlers");

// Large enough to write at full speed, small enough to stop soon when asked.
constexpr std::size_t ChunkBytes = std::size_t(1) << 20;

// As the kernel's own limit on links followed in one lookup.
constexpr int MaxLinkHops = 40;

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

} // namespace

void requestSaveStop(int signal) noexcept
{
    stopRequest.store(signal, std::memory_order_relaxed);
}

int takeSaveStop() noexcept
{
    return stopRequest.exchange(0, std::memory_order_relaxed);
}

SaveTarget::SaveTarget(const std::string& path) : path_(path), target_(path)
{
    // Follow links to the file they finally name; errors keep the name given.
    for (int hops = 0;; ++hops) {
        if (::lstat(target_.c_str(), &existing_) != 0) {
            if (errno != ENOENT)
                failErrno(errno);
            break;
        }
        if (!S_ISLNK(existing_.st_mode)) {
            exists_ = true;
            break;
        }
        if (hops == MaxLinkHops)
            failErrno(ELOOP);
        std::error_code ec;
        const std::filesystem::path link = std::filesystem::read_symlink(target_, ec);
        if (ec)
            fail(ec.message());
        target_ = (std::filesystem::path(target_).parent_path() / link).string();
    }
    if (exists_ && !S_ISREG(existing_.st_mode))
        fail(std::string("it is ") + fileKind(existing_.st_mode) + ", not a file");
    // As the window's Save: a file the user may not write is not replaced.
    if (exists_ && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        failErrno(errno);
}

bool SaveTarget::openTemporary()
{
    // A rename would detach the other names of a hard-linked file.
    if (exists_ && existing_.st_nlink > 1)
        return false;
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path target(target_);
    // Private until it has the target's mode; a new file gets the usual one.
    const mode_t mode = exists_ ? 0600 : 0666;
    for (int attempt = 0;; ++attempt) {
        std::string leaf = ".";
        leaf += target.filename().string();
        leaf += ".tmp" + std::to_string(stamp) + "-" + std::to_string(serial++);
        temporary_ = (target.parent_path() / leaf).string();
        fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0)
            break;
        const int error = errno;
        temporary_.clear();
        if (error == EEXIST && attempt < 99)
            continue;
        // A folder we may not write in: the file itself may still be writable.
        if (exists_ && (error == EACCES || error == EPERM))
            return false;
        failErrno(error);
    }
    if (!exists_)
        return true;

    try {
        struct ::stat made {};
        if (::fstat(fd_, &made) != 0)
            failErrno(errno);
        if ((made.st_uid != existing_.st_uid || made.st_gid != existing_.st_gid) &&
            ::fchown(fd_, existing_.st_uid, existing_.st_gid) != 0) {
            const int error = errno;
            abandon();
            // Not ours to give away: only an in-place write keeps the owner.
            if (error == EPERM)
                return false;
            failErrno(error);
        }
        // After fchown, which clears the set-user and set-group bits.
        if (::fchmod(fd_, existing_.st_mode & 07777) != 0)
            failErrno(errno);
    } catch (...) {
        abandon();
        throw;
    }
    return true;
}

void SaveTarget::commit()
{
    if (::fsync(fd_) != 0)
        failErrno(errno);
    // The last moment a stop can still leave the old file as it was.
    if (const int signal = takeSaveStop())
        stopped(signal);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        failErrno(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        failErrno(errno);
    temporary_.clear();
}

void SaveTarget::abandon() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool SaveTarget::exceedsFileSizeLimit(std::uint64_t size)
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur;
}

namespace {

std::string incompleteNote(bool touched)
{
    return touched ? "; the file was being rewritten in place and is now incomplete" : "";
}

} // namespace

void SaveTarget::stopped(int signal, bool touched) const
{
    throw SaveError(path_ + ": not saved: interrupted" + incompleteNote(touched), signal);
}

void SaveTarget::fail(const std::string& reason, bool touched) const
{
    throw SaveError(path_ + ": cannot write (" + reason + ")" + incompleteNote(touched));
}

void SaveTarget::failErrno(int error, bool touched) const
{
    fail(errorText(error), touched);
}

void SaveTarget::tooLarge(bool touched) const
{
    throw SaveError(path_ + ": not saved: the file would exceed the file-size limit" + incompleteNote(touched));
}

FileSave::FileSave(const std::string& path, std::uint64_t size) : target_(path), size_(size)
{
    if (SaveTarget::exceedsFileSizeLimit(size_))
        tooLarge();
    buffer_.reserve(std::size_t(std::min<std::uint64_t>(size_, ChunkBytes)));
    try {
        if (target_.openTemporary())
            fd_ = target_.fd();
        else
            openInPlace(*target_.existing());
        reserve();
    } catch (...) {
        abandon();
        throw;
    }
}

FileSave::~FileSave()
{
    if (!committed_)
        abandon();
}

void FileSave::openInPlace(const struct ::stat& existing)
{
    inPlace_ = true;
    // Non-blocking so that a pipe swapped in meanwhile cannot hang the open.
    fd_ = ::open(target_.target().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        failErrno(errno);
    struct ::stat opened {};
    if (::fstat(fd_, &opened) != 0)
        failErrno(errno);
    if (!S_ISREG(opened.st_mode))
        fail(std::string("it is ") + fileKind(opened.st_mode) + ", not a file");
    if (opened.st_dev != existing.st_dev || opened.st_ino != existing.st_ino)
        fail("the file was replaced while being saved");
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags == -1 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        failErrno(errno);
    oldSize_ = std::uint64_t(opened.st_size);
}

// Claims the disk space up front, so that a full disk fails before an
// in-place write has overwritten anything.
void FileSave::reserve()
{
    if (size_ == 0)
        return;
    int error = 0;
    int signal = 0;
    // Some file systems (tmpfs) give up a long reservation for any signal.
    while ((error = ::posix_fallocate(fd_, 0, off_t(size_))) == EINTR && (signal = takeSaveStop()) == 0) {
    }
    if (error == 0 || error == EOPNOTSUPP || error == ENOSYS)
        return;
    if (inPlace_ && size_ > oldSize_)
        (void)::ftruncate(fd_, off_t(oldSize_)); // give back what was claimed
    if (signal != 0)
        stopped(signal);
    if (error == EFBIG)
        tooLarge();
    failErrno(error);
}

void FileSave::write(std::span<const std::uint8_t> bytes)
{
    if (written_ + buffer_.size() + bytes.size() > size_)
        throw std::logic_error(target_.path() + ": more bytes saved than announced");
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), ChunkBytes - buffer_.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        bytes = bytes.subspan(n);
        if (buffer_.size() == ChunkBytes)
            flush();
    }
}

void FileSave::flush()
{
    if (const int signal = takeSaveStop())
        stopped(signal);
    const std::uint8_t* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd_, p, left, off_t(written_));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) {
                if (const int signal = takeSaveStop())
                    stopped(signal);
                continue;
            }
            if (error == EFBIG)
                tooLarge();
            failErrno(error);
        }
        if (n == 0)
            failErrno(EIO);
        touched_ = touched_ || inPlace_;
        written_ += std::uint64_t(n);
        p += n;
        left -= std::size_t(n);
    }
    buffer_.clear();
}

void FileSave::commit()
{
    flush();
    if (written_ != size_)
        throw std::logic_error(target_.path() + ": fewer bytes saved than announced");
    if (inPlace_) {
        if (oldSize_ > size_ && ::ftruncate(fd_, off_t(size_)) != 0)
            failErrno(errno);
        if (::fsync(fd_) != 0)
            failErrno(errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            failErrno(errno);
    } else {
        fd_ = -1;
        target_.commit();
    }
    committed_ = true;
}

void FileSave::abandon() noexcept
{
    if (inPlace_ && fd_ >= 0) {
        // Stopped before the first byte: the old file loses its reservation.
        if (!touched_ && size_ > oldSize_)
            (void)::ftruncate(fd_, off_t(oldSize_));
        ::close(fd_);
    }
    fd_ = -1;
    target_.abandon();
}

void FileSave::stopped(int signal)
{
    target_.stopped(signal, touched_);
}

void FileSave::fail(const std::string& reason)
{
    target_.fail(reason, touched_);
}

void FileSave::failErrno(int error)
{
    target_.failErrno(error, touched_);
}

void FileSave::tooLarge()
{
    target_.tooLarge(touched_);
}

} // namespace isletrix
