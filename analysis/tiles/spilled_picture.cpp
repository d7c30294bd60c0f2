/*
 * Copies a picture that can only be read from top to bottom into an unnamed temporary file, then
 * serves any rectangle of it from there. The file holds rows packed without gaps, two bytes a
 * sample, so a pixel's place follows from arithmetic alone. Readers share one descriptor but no
 * file position, and shared ownership keeps the file open while the opener or a reader remains.
 */
#include "analysis/tiles/spilled_picture.h"

#include "analysis/files/file_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace isletrix {

namespace {

// The open temporary file, closed with its last reader.
class SpillFile {
public:
    // mkstemp fills in the X's of the name in place. Unlinking at once leaves the data reachable
    // through the descriptor alone, so the system reclaims the space even if the process dies; the
    // name is kept for error messages.
    SpillFile()
    {
        std::string name = (std::filesystem::temp_directory_path() / "isletrix-spill-XXXXXX").string();
        fd_ = mkstemp(name.data());
        if (fd_ < 0)
            throw FileError(name + ": a temporary file cannot be made (" + std::strerror(errno) + ")");
        ::unlink(name.c_str());
        name_ = name;
    }
    ~SpillFile() { ::close(fd_); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

void writeAll(const SpillFile& file, const void* data, std::size_t size, off_t at)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // call interrupted by a signal is repeated, and one that writes nothing is reported as a
        // full disk instead of looping forever.
        const ssize_t written = ::pwrite(file.fd(), bytes, size, at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw FileError(file.name() + ": the picture's samples cannot be set aside ("
                            + std::strerror(written < 0 ? errno : ENOSPC) + ")");
        bytes += written, size -= std::size_t(written), at += written;
    }
}

void readAll(const SpillFile& file, void* data, std::size_t size, off_t at)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        // pread takes its own offset and leaves the descriptor's position alone, which lets
        // several readers use the same file at once. Zero means the file ended early.
        const ssize_t got = ::pread(file.fd(), bytes, size, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw FileError(file.name() + ": the picture's samples set aside cannot be read back ("
                            + (got < 0 ? std::strerror(errno) : "cut short") + ")");
        bytes += got, size -= std::size_t(got), at += got;
    }
}

class SpilledRegions : public RegionReader {
public:
    SpilledRegions(std::shared_ptr<const SpillFile> file, const RegionReader& like) : file_(std::move(file))
    {
        path_ = like.path();
        width_ = like.width();
        height_ = like.height();
        kind_ = like.kind();
        bits_ = like.bits();
    }

    // The rectangle must lie inside the picture, as nothing is clipped here: columns past the
    // right side would come from the next row.
    void read(int x, int y, int cols, int rows, Raster& into) override
    {
        const std::size_t channels = kind_ == SampleKind::Rgb ? 3 : 1;
        into.width = cols;
        into.height = rows;
        into.kind = kind_;
        into.bits = bits_;
        into.samples.resize(std::size_t(cols) * std::size_t(rows) * channels);
        // The stride is the whole picture's, not the rectangle's. In a one-channel picture 1000
        // wide, the pixel at x 10, y 3 starts at byte 3 * 2000 + 20 = 6020.
        const std::size_t rowBytes = std::size_t(width_) * channels * 2;
        for (int r = 0; r < rows; ++r)
            readAll(*file_, into.row(r), std::size_t(cols) * channels * 2,
                    off_t(std::size_t(y + r) * rowBytes + std::size_t(x) * channels * 2));
    }
    bool randomAccess() const override { return true; }

private:
    std::shared_ptr<const SpillFile> file_;
};

} // namespace

std::function<std::unique_ptr<RegionReader>()> spillToFile(RegionReader& stream)
{
    auto file = std::make_shared<const SpillFile>();
    const std::size_t channels = stream.kind() == SampleKind::Rgb ? 3 : 1;
    const std::size_t rowBytes = std::size_t(stream.width()) * channels * 2;
    // Bands of about 16 MB.
    const int band = int(std::max<std::size_t>(1, (std::size_t(16) << 20) / std::max<std::size_t>(rowBytes, 1)));
    Raster rows;
    for (int y = 0; y < stream.height(); y += band) {
        const int n = std::min(band, stream.height() - y);
        stream.read(0, y, stream.width(), n, rows);
        writeAll(*file, rows.samples.data(), rowBytes * std::size_t(n), off_t(std::size_t(y) * rowBytes));
    }
    // Holds the picture's size and kind for later readers, so the opener does not refer to the
    // stream once this function has returned.
    auto like = std::make_shared<SpilledRegions>(file, stream);
    return [file, like] { return std::make_unique<SpilledRegions>(file, *like); };
}

} // namespace isletrix
