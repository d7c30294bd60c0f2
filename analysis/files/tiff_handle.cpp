/*
 * Opens TIFF files, from a path or from bytes in memory, through libtiff, with its messages
 * directed to a log. For bytes in memory, the mem functions act as the file: they work on a
 * MemoryFile that holds the data pointer, size and position. TiffOptions ties the handlers to a
 * TiffLog, and TiffHandle turns a failed open into a FileError using what was logged.
 */
#include "analysis/files/tiff_handle.h"

#include "analysis/files/file_access.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

namespace isletrix::files {

namespace {

int onTiffError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* log = static_cast<TiffLog*>(user);
    // Only the first message since the log was last cleared is kept, cut to 255 characters if
    // longer.
    if (log->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        log->error = text;
    }
    return 1; // handled: libtiff's process-wide handler stays quiet
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages libtiff sends through its process-wide handlers instead of a
// handle's would print to stderr; this program shows its own messages.
void silenceProcessWideHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

tmsize_t memRead(thandle_t h, void* out, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0)
        return 0;
    // Never reads past the end: at position 90 of 100 bytes, a request for 20 gives 10. The inner
    // min makes a position beyond the end give 0 instead of wrapping round.
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(n), f->size - std::min(f->pos, f->size));
    if (count)
        std::memcpy(out, f->data + f->pos, std::size_t(count));
    f->pos += count;
    return tmsize_t(count);
}

tmsize_t memWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t memSeek(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = f->pos;
    else if (whence == SEEK_END)
        base = f->size;
    // toff_t is unsigned, so a negative offset arrives as a huge number and is refused here, as is
    // any sum above INT64_MAX. Positions past the end are allowed; memRead then gives nothing.
    if (offset > std::uint64_t(INT64_MAX) - base)
        return toff_t(-1);
    f->pos = base + offset;
    return f->pos;
}

// Nothing to release: the bytes belong to whoever made the handle and must outlive it.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }

int memMap(thandle_t h, void** base, toff_t* size)
{
    auto* f = static_cast<MemoryFile*>(h);
    *base = const_cast<std::uint8_t*>(f->data); // read-only use: opened "r"
    *size = f->size;
    return 1;
}

void memUnmap(thandle_t, void*, toff_t) {}

} // namespace

TiffOptions::TiffOptions(TiffLog& log) : options_(TIFFOpenOptionsAlloc())
{
    silenceProcessWideHandlers();
    if (!options_)
        throw std::bad_alloc();
    // Only the log's address is passed on, so the log must live as long as the file opened with
    // these options.
    TIFFOpenOptionsSetErrorHandlerExtR(options_, onTiffError, &log);
    TIFFOpenOptionsSetWarningHandlerExtR(options_, onTiffWarning, &log);
}

TiffHandle::TiffHandle(std::span<const std::uint8_t> bytes, const std::string& name)
    : name_(name), fileSize_(bytes.size())
{
    // Filled in before the open, which already reads the header through these functions.
    memory_.data = bytes.data();
    memory_.size = bytes.size();
    TiffOptions options(log_);
    tif_ = TIFFClientOpenExt(name.c_str(), "r", &memory_, memRead, memWrite, memSeek, memClose, memSize, memMap,
                             memUnmap, options.get());
    if (!tif_)
        refuseOpen();
}

TiffHandle::TiffHandle(const std::string& path) : name_(path)
{
    requireRegularFile(path);
    std::error_code ec;
    // On an error file_size gives the largest value, so refuseOpen does not mistake an unknown
    // size for a truncated file.
    fileSize_ = std::filesystem::file_size(path, ec);
    TiffOptions options(log_);
    // "m": read, never map. A mapped file that shrinks while it is read
    // ends the process with SIGBUS instead of a "truncated" message.
    tif_ = TIFFOpenExt(path.c_str(), "rm", options.get());
    if (!tif_)
        refuseOpen();
}

void TiffHandle::refuseOpen() const
{
    // A TIFF header takes 8 bytes, so anything shorter cannot be one.
    if (fileSize_ < 8)
        refuse("truncated TIFF file");
    broken("cannot open");
}

} // namespace isletrix::files
