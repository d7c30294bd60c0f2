#pragma once

// An open TIFF file, or TIFF bytes in memory, for the TIFF reader: libtiff's
// errors kept for the reader's messages, nothing printed. The handlers serve
// the tiled TIFF writer too.

#include "analysis/files/file_error.h"

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>

namespace isletrix::files {

// What libtiff says through a handle's handlers: the first error is kept for
// the message, warnings are dropped.
struct TiffLog {
    std::string error;
};

// Options for opening a TIFF through which libtiff reports to `log` alone:
// nothing is printed.
class TiffOptions {
public:
    explicit TiffOptions(TiffLog& log);
    ~TiffOptions() { TIFFOpenOptionsFree(options_); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
    TIFFOpenOptions* get() const { return options_; }

private:
    TIFFOpenOptions* options_;
};

// Bytes in memory seen as a file by libtiff, mapped so that strips are
// decoded straight from them.
struct MemoryFile {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
};

// The log and the memory view must not move while libtiff holds pointers to
// them.
class TiffHandle {
public:
    TiffHandle(std::span<const std::uint8_t> bytes, const std::string& name);
    explicit TiffHandle(const std::string& path);
    ~TiffHandle() { TIFFClose(tif_); }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;

    TIFF* get() const { return tif_; }
    std::uint64_t fileSize() const { return fileSize_; }
    const std::string& name() const { return name_; }

    [[noreturn]] void refuse(const std::string& reason) const { throw FileError(name_ + ": " + reason); }

    // A failed libtiff call: its own words if it left any.
    [[noreturn]] void broken(const std::string& what) const
    {
        refuse("broken TIFF file (" + (log_.error.empty() ? what : log_.error) + ")");
    }

    // A part of a page libtiff could not decode ("tile at x 0, y 256"),
    // with libtiff's own words for why.
    [[noreturn]] void unreadable(const std::string& part) const
    {
        refuse(part + " cannot be read (" + (log_.error.empty() ? std::string("broken TIFF file") : log_.error) + ")");
    }

    void clearLog() { log_.error.clear(); }

private:
    [[noreturn]] void refuseOpen() const;

    std::string name_;
    std::uint64_t fileSize_ = 0;
    MemoryFile memory_;
    TiffLog log_;
    TIFF* tif_ = nullptr;
};

} // namespace isletrix::files
