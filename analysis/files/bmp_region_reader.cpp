/*
 * Serves rectangles of a BMP file as rows of 16-bit red, green and blue samples. The opener
 * validates the header and palette through the shared BMP code, then picks a path: uncompressed
 * files keep their descriptor open and have just the requested rows read, while RLE files are
 * decoded whole and served from memory. A read goes from stored bytes to colours to samples
 * through two buffers reused between calls, so one reader cannot run two reads at once.
 */
#include "analysis/files/bmp.h"
#include "analysis/files/bmp_rows.h"
#include "analysis/files/file_access.h"
#include "analysis/files/region_readers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace isletrix::files {

namespace {

// Uncompressed BMP rows lie at known places, bottom-up or top-down: any row
// is read where it lies, so regions come in any order.
class BmpRegionReader final : public RegionReaderBase {
public:
    BmpRegionReader(const std::string& path, int fd, const bmp::Layout& l, const bmp::Palette& pal)
        : fd_(fd), l_(l), decode_(bmp::rowDecoder(l, pal))
    {
        describe(path, int(l.width), int(l.height), SampleKind::Rgb, 8);
    }
    ~BmpRegionReader() override { ::close(fd_); }

    void read(int x, int y, int cols, int rows, Raster& into) override
    {
        checkRegion(*this, x, y, cols, rows);
        shapeRegion(*this, cols, rows, into);
        if (cols == 0 || rows == 0)
            return;
        // Pixels under 8 bits are decoded from the byte the first one is in.
        const std::uint64_t perByte = l_.bpp < 8 ? 8 / l_.bpp : 1;
        // At 1 bit per pixel, x = 13 and cols = 4 give first = 8, count = 9 and bytes = 2; the
        // five leading pixels are decoded but not copied out.
        const std::uint64_t first = std::uint64_t(x) / perByte * perByte;
        const std::size_t count = std::size_t(std::uint64_t(x) + std::uint64_t(cols) - first);
        const std::size_t bytes = (count * l_.bpp + 7) / 8;
        const std::uint64_t stride = bmp::rowStride(std::uint64_t(l_.width), l_.bpp);
        stored_.resize(bytes);
        colours_.resize(count);
        for (int r = 0; r < rows; ++r) {
            const std::uint64_t row = l_.topDown ? std::uint64_t(y + r) : std::uint64_t(l_.height - 1 - (y + r));
            // The division is exact because `first` starts a byte: at 4 bits, first = 6 is byte 3
            // of the row.
            const std::uint64_t at = l_.dataOffset + stride * row + first * l_.bpp / 8;
            std::size_t done = 0;
            while (done < bytes) {
                // pread may deliver less than asked, so the loop continues from `done`.
                const ssize_t got = ::pread(fd_, stored_.data() + done, bytes - done, off_t(at + done));
                if (got < 0 && errno == EINTR)
                    continue;
                // Zero means end of file and sets no errno, hence the separate message.
                if (got <= 0)
                    throw FileError(path_ + ": " + rowsText(y, rows) + " cannot be read ("
                                    + (got < 0 ? std::strerror(errno) : "the file became shorter") + ")");
                done += std::size_t(got);
            }
            decode_(stored_.data(), colours_.data(), count);
            std::uint16_t* out = into.row(r);
            for (std::size_t i = std::size_t(std::uint64_t(x) - first); i < count; ++i, out += 3) {
                out[0] = redOf(colours_[i]);
                out[1] = greenOf(colours_[i]);
                out[2] = blueOf(colours_[i]);
            }
        }
    }

    bool randomAccess() const override { return true; }

private:
    int fd_;
    bmp::Layout l_;
    bmp::RowDecode decode_;
    std::vector<std::uint8_t> stored_;
    std::vector<Color> colours_;
};

} // namespace

std::unique_ptr<RegionReader> openBmpRegionReader(const std::string& path)
{
    requireRegularFile(path);
    // Non-blocking, in case a pipe took the file's place since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw BmpError(path + ": cannot read the file (" + std::strerror(errno) + ")");
    // Closes the descriptor on every throw below and on the RLE return, which reopens the file by
    // path.
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } open{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw BmpError(path + ": cannot read the file (" + std::strerror(errno) + ")");
    requireRegularMode(path, info.st_mode);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::uint64_t size = std::uint64_t(info.st_size);
    std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(size, bmp::HeadBytes)));
    if (::pread(fd, head.data(), head.size(), 0) != ssize_t(head.size()))
        throw BmpError(path + ": cannot read the file's header");
    // No pixel limit here, since memory follows the region asked for; readLayout still refuses an
    // uncompressed file too short for its rows.
    const bmp::Layout l = bmp::readLayout(head, size, path, UINT64_MAX);
    // RLE data says where a row ends only by decoding all before it: decoded
    // whole, within the whole reader's limit.
    if (l.rle())
        return std::make_unique<HeldRegionReader>(path, rasterFromPicture(readBmpFile(path)));
    auto reader = std::make_unique<BmpRegionReader>(path, fd, l, bmp::readPalette(head, l));
    // Released only once the reader exists: if building it throws, `open` still closes the
    // descriptor, and afterwards a second close is avoided.
    open.fd = -1; // the reader's now
    return reader;
}

} // namespace isletrix::files
