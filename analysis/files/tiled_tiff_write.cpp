#include "analysis/files/tiled_tiff_write.h"

#include "analysis/files/tiff_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

namespace isletrix {

namespace {

// Copies from the scratch file into a file rewritten in place.
constexpr std::size_t CopyChunk = std::size_t(1) << 20;

// The file libtiff writes, through pread and pwrite at its own offset.
struct Sink {
    int fd = -1;
    std::uint64_t pos = 0;
    int ioError = 0;         // the first errno of a failed read or write
    bool discarding = false; // abandoned: libtiff's last flush goes nowhere
};

} // namespace

struct TiledTiffWriter::State {
    explicit State(const std::string& path) : target(path) {}

    SaveTarget target;
    // The temporary file beside the target, or, where the target must be
    // rewritten in place, a nameless scratch file copied into it at commit()
    // through FileSave, which knows the size by then.
    Sink sink;
    bool scratch = false;

    int width = 0;
    int height = 0;
    int tile = 0;
    int across = 0;
    std::vector<bool> written;
    std::size_t writtenCount = 0;
    std::vector<std::uint8_t> bytes; // one tile of RGB samples

    files::TiffLog log;
    TIFF* tif = nullptr;
    bool committed = false;

    ~State()
    {
        if (tif) {
            sink.discarding = true;
            TIFFClose(tif);
        }
        if (scratch && sink.fd >= 0)
            ::close(sink.fd);
    }

    [[noreturn]] void failed()
    {
        if (sink.ioError == EFBIG)
            target.tooLarge();
        if (sink.ioError != 0)
            target.failErrno(sink.ioError);
        target.fail(log.error.empty() ? "the TIFF library failed" : log.error);
    }
};

namespace {

tmsize_t fileRead(thandle_t h, void* out, tmsize_t n)
{
    auto* s = static_cast<Sink*>(h);
    const ssize_t got = ::pread(s->fd, out, std::size_t(n), off_t(s->pos));
    if (got < 0) {
        s->ioError = s->ioError ? s->ioError : errno;
        return -1;
    }
    s->pos += std::uint64_t(got);
    return tmsize_t(got);
}

tmsize_t fileWrite(thandle_t h, void* in, tmsize_t n)
{
    auto* s = static_cast<Sink*>(h);
    if (s->discarding)
        return -1;
    // Past the file-size limit the kernel would end the process (SIGXFSZ).
    if (SaveTarget::exceedsFileSizeLimit(s->pos + std::uint64_t(n))) {
        s->ioError = s->ioError ? s->ioError : EFBIG;
        return -1;
    }
    const auto* p = static_cast<const std::uint8_t*>(in);
    std::size_t left = std::size_t(n);
    while (left > 0) {
        const ssize_t put = ::pwrite(s->fd, p, left, off_t(s->pos));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            s->ioError = s->ioError ? s->ioError : (put < 0 ? errno : EIO);
            return -1;
        }
        s->pos += std::uint64_t(put);
        p += put;
        left -= std::size_t(put);
    }
    return n;
}

toff_t fileSeek(thandle_t h, toff_t offset, int whence)
{
    auto* s = static_cast<Sink*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = s->pos;
    else if (whence == SEEK_END) {
        struct ::stat st {};
        if (::fstat(s->fd, &st) != 0)
            return toff_t(-1);
        base = std::uint64_t(st.st_size);
    }
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) - base)
        return toff_t(-1);
    s->pos = base + offset;
    return s->pos;
}

int fileClose(thandle_t) { return 0; } // the state owns the descriptor

toff_t fileSize(thandle_t h)
{
    struct ::stat st {};
    return ::fstat(static_cast<Sink*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

// A nameless file for a save that must end rewriting the target in place.
int openScratch(const SaveTarget& target)
{
    std::error_code ec;
    std::string name = (std::filesystem::temp_directory_path(ec) / "isletrix-tiff-XXXXXX").string();
    if (ec)
        name = "/tmp/isletrix-tiff-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        target.failErrno(errno);
    ::unlink(name.c_str());
    return fd;
}

} // namespace

TiledTiffWriter::TiledTiffWriter(const std::string& path, int width, int height, int tile)
{
    if (width <= 0 || height <= 0 || tile <= 0 || tile % 16 != 0)
        throw std::invalid_argument(path + ": a tiled TIFF needs a picture and tiles a multiple of 16 pixels a side");
    auto s = std::make_unique<State>(path);
    s->width = width;
    s->height = height;
    s->tile = tile;
    s->across = (width + tile - 1) / tile;
    const int down = (height + tile - 1) / tile;
    s->written.assign(std::size_t(s->across) * std::size_t(down), false);
    s->bytes.assign(std::size_t(tile) * std::size_t(tile) * 3, 0);

    if (s->target.openTemporary())
        s->sink.fd = s->target.fd();
    else {
        s->sink.fd = openScratch(s->target);
        s->scratch = true;
    }

    files::TiffOptions options(s->log);
    // "w8": BigTIFF, as a whole slide passes 4 GiB of samples long before
    // its compressed file might.
    s->tif = TIFFClientOpenExt(path.c_str(), "w8", &s->sink, fileRead, fileWrite, fileSeek, fileClose, fileSize,
                               noMap, noUnmap, options.get());
    if (!s->tif)
        s->failed();
    TIFF* tif = s->tif;
    // Deflate at level 1 with the horizontal predictor: of the lossless
    // codecs every TIFF reader knows (ImageJ reads no Zstandard), the fastest
    // and about the smallest. On 8192 x 8192 tiles of 512 it writes 220-320
    // MB of samples a second, LZW with or without predictor 60-190; level 6
    // saves 5-10% more at 5-10x the time; the predictor halves the size of
    // painted cells on a noisy ground.
    const bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width)) &&
                    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height)) &&
                    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
                    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                    TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t(tile)) &&
                    TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t(tile)) &&
                    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
                    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1) &&
                    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (!ok)
        s->failed();
    state_ = std::move(s);
}

TiledTiffWriter::~TiledTiffWriter() = default;

int TiledTiffWriter::tile() const { return state_->tile; }

void TiledTiffWriter::writeTile(int x, int y, const Color* pixels, std::size_t stride)
{
    State& s = *state_;
    if (!s.tif)
        throw std::logic_error(s.target.path() + ": tile written to a save already ended");
    if (x < 0 || y < 0 || x >= s.width || y >= s.height || x % s.tile != 0 || y % s.tile != 0)
        throw std::logic_error(s.target.path() + ": no tile starts at " + std::to_string(x) + "," + std::to_string(y));
    const std::size_t index = std::size_t(y / s.tile) * std::size_t(s.across) + std::size_t(x / s.tile);
    if (s.written[index])
        throw std::logic_error(s.target.path() + ": tile at " + std::to_string(x) + "," + std::to_string(y) +
                               " written twice");
    if (const int signal = takeSaveStop())
        s.target.stopped(signal);

    // Samples past the picture's edges are zeros: they compress to nothing.
    const int cols = std::min(s.tile, s.width - x);
    const int rows = std::min(s.tile, s.height - y);
    const std::size_t rowBytes = std::size_t(s.tile) * 3;
    if (cols < s.tile || rows < s.tile)
        std::fill(s.bytes.begin(), s.bytes.end(), std::uint8_t(0));
    for (int r = 0; r < rows; ++r) {
        const Color* in = pixels + std::size_t(r) * stride;
        std::uint8_t* out = s.bytes.data() + std::size_t(r) * rowBytes;
        for (int c = 0; c < cols; ++c) {
            out[3 * c] = redOf(in[c]);
            out[3 * c + 1] = greenOf(in[c]);
            out[3 * c + 2] = blueOf(in[c]);
        }
    }
    const ttile_t number = TIFFComputeTile(s.tif, std::uint32_t(x), std::uint32_t(y), 0, 0);
    if (TIFFWriteEncodedTile(s.tif, number, s.bytes.data(), tmsize_t(s.bytes.size())) < 0)
        s.failed();
    s.written[index] = true;
    ++s.writtenCount;
}

void TiledTiffWriter::commit()
{
    State& s = *state_;
    if (!s.tif)
        throw std::logic_error(s.target.path() + ": save committed twice");
    if (s.writtenCount != s.written.size())
        throw std::logic_error(s.target.path() + ": " + std::to_string(s.written.size() - s.writtenCount) +
                               " tiles not written");
    if (!TIFFWriteDirectory(s.tif))
        s.failed();
    TIFFClose(s.tif); // nothing left to flush: the directory is written
    s.tif = nullptr;
    if (s.sink.ioError != 0 || !s.log.error.empty())
        s.failed();

    if (!s.scratch) {
        s.sink.fd = -1;
        s.target.commit();
        s.committed = true;
        return;
    }
    // Once the copy has begun the old file is no longer whole.
    if (const int signal = takeSaveStop())
        s.target.stopped(signal);
    struct ::stat st {};
    if (::fstat(s.sink.fd, &st) != 0)
        s.target.failErrno(errno);
    FileSave save(s.target.path(), std::uint64_t(st.st_size));
    std::vector<std::uint8_t> chunk(CopyChunk);
    for (std::uint64_t at = 0; at < std::uint64_t(st.st_size);) {
        const ssize_t got = ::pread(s.sink.fd, chunk.data(), chunk.size(), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            s.target.failErrno(got < 0 ? errno : EIO);
        save.write({chunk.data(), std::size_t(got)});
        at += std::uint64_t(got);
    }
    save.commit();
    s.committed = true;
}

} // namespace isletrix
