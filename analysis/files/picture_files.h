#pragma once

// Reading micrographs (BMP, PNG, TIFF, JPEG) into rasters at their own depth,
// and writing pictures as PNG. Every failure throws FileError with a message
// "FILE: reason"; the libraries print nothing.

#include "analysis/files/file_error.h"
#include "analysis/picture.h"
#include "analysis/raster.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace isletrix {

// Pictures with more pixels than this are refused before anything is
// allocated for them.
inline constexpr std::uint64_t MaxPicturePixels = std::uint64_t(1) << 30;

struct ReadOptions {
    int page = 0; // 0-based; only multi-page TIFF files have pages beyond 0
    // -1: the page as it stands (its colours, or a grey page's first
    // sample); else that sample (from 0) of a grey TIFF page of several.
    int sample = -1;
};

// Reads any supported picture file, the reader chosen by the name's
// extension (any case). Content of another format than the name says is
// refused naming what it is. BMP files become 8-bit RGB.
Raster readRaster(const std::string& path, const ReadOptions& options = {});

// The same into a raster that may already hold samples: read page after
// page into one raster, a TIFF file's pages reuse its memory.
void readRasterInto(const std::string& path, const ReadOptions& options, Raster& into);

// Pages in the file: the directories of a TIFF file, 1 for other formats.
int pageCount(const std::string& path);

enum class PictureFormat { Unknown, Bmp, Png, Tiff, Jpeg };

// The format the name's extension (any case) asks for.
PictureFormat pictureFormatOfName(const std::string& path);

// The format the name's extension asks for, after checking that the content
// is of that format and that `options` ask only for pages and samples such a
// file can have. Throws FileError as readRaster does.
PictureFormat checkedPictureFormat(const std::string& path, const ReadOptions& options = {});

// Whether the name's extension is one readRaster takes.
bool isSupportedPictureName(const std::string& path);

// The supported extensions, for messages and file dialogs: ".bmp, .png, ...".
std::string supportedPictureExtensions();

// Decoders over bytes in memory; `name` is used in error messages.
Raster decodePng(std::span<const std::uint8_t> bytes, const std::string& name);
Raster decodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name);
Raster decodeTiff(std::span<const std::uint8_t> bytes, const std::string& name, int page = 0);
int tiffPageCount(std::span<const std::uint8_t> bytes, const std::string& name);

// Per-format file readers (no dispatch on the name, but the content's
// format is still checked).
Raster readPngFile(const std::string& path);
Raster readJpegFile(const std::string& path);
Raster readTiffFile(const std::string& path, int page = 0, int sample = -1);
void readTiffFileInto(const std::string& path, int page, int sample, Raster& into);
int tiffFilePageCount(const std::string& path);

namespace files {
class TiffHandle;
}

// Pages of one TIFF file read through one open file: page after page in
// order, each is found from the one before rather than by walking the
// file's directories again (a stack of thousands of planes stays linear).
class TiffPageSequence {
public:
    explicit TiffPageSequence(const std::string& path);
    ~TiffPageSequence();
    TiffPageSequence(const TiffPageSequence&) = delete;
    TiffPageSequence& operator=(const TiffPageSequence&) = delete;

    // As readTiffFileInto.
    void read(int page, int sample, Raster& into);

private:
    std::unique_ptr<files::TiffHandle> file_;
};

// What a TIFF page holds, for telling its channels, planes and stacks apart.
struct TiffPageFacts {
    int pages = 0; // in the file
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int samplesPerPixel = 1;
    bool colour = false; // read as colour (RGB, YCbCr, a palette...)
    // Of a grey page: the samples that are channels (all but alpha).
    std::vector<int> channelSamples;
    std::string description; // the page's ImageDescription, or empty
};
TiffPageFacts tiffFilePageFacts(const std::string& path, int page = 0);
TiffPageFacts tiffPageFacts(std::span<const std::uint8_t> bytes, const std::string& name, int page = 0);

// 8-bit RGB of a picture's 0x00BBGGRR colours.
Raster rasterFromPicture(const Picture& picture);

// Encodes as an 8-bit RGB PNG (lossless, fast compression).
std::vector<std::uint8_t> encodePng(const Picture& picture);

// Writes encodePng(picture)'s bytes to path as FileSave does: a failed write
// leaves an existing file untouched, and a replaced file keeps its identity.
void writePngFile(const Picture& picture, const std::string& path);

} // namespace isletrix
