#include "analysis/files/region_readers.h"
#include "analysis/files/picture_files.h"
#include "analysis/files/raster_fill.h"
#include "analysis/files/tiff_handle.h"
#include "analysis/files/tiff_layout.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace isletrix::files {

namespace {

// Strips holding more decoded samples than this are read row by row rather
// than held whole: a page stored as one strip would otherwise be decoded
// whole for its first region.
constexpr std::uint64_t MaxHeldStripBytes = std::uint64_t(64) << 20;

// A stored tile or strip of the page, decoded into raster samples (every
// plane read, min-is-white turned round) and cut at the picture's edges.
struct Piece {
    std::int64_t index = -1; // tile row * tiles across + tile column; -1: empty
    std::uint32_t row = 0;   // its tile row, to be dropped first the higher up it is
    std::uint64_t lastUse = 0;
    std::vector<std::uint16_t> samples;
};

class TiffRegionReader final : public RegionReaderBase {
public:
    TiffRegionReader(const std::string& path, const ReadOptions& options);
    void read(int x, int y, int cols, int rows, Raster& into) override;
    bool randomAccess() const override { return true; }

private:
    std::string pieceText(std::uint32_t column, std::uint32_t row) const;
    const Piece& piece(std::uint32_t column, std::uint32_t row);
    void decodePiece(std::uint32_t column, std::uint32_t row, Piece& into);
    void readRows(int x, int y, int cols, int rows, Raster& into);

    TiffHandle file_;
    TiffLayout l_;
    std::vector<std::uint16_t> palette_;
    bool tiled_ = false;
    bool rowByRow_ = false; // strips too large to hold: libtiff's scanlines
    std::uint32_t pieceWidth_ = 0;
    std::uint32_t pieceHeight_ = 0;
    std::uint32_t across_ = 0;
    std::uint64_t pieceBytes_ = 0; // of one plane of one piece, as libtiff decodes it
    std::uint64_t rowBytes_ = 0;   // of one row of that
    std::unique_ptr<std::uint8_t[]> decoded_;
    // The pieces decoded last, a tile row's worth: a band of full-width rows
    // read in row-major order decodes each stored tile once.
    std::vector<Piece> cache_;
    std::size_t cacheSize_ = 1;
    std::uint64_t uses_ = 0;
};

TiffRegionReader::TiffRegionReader(const std::string& path, const ReadOptions& options) : file_(path)
{
    selectPage(file_, options.page);
    l_ = readLayout(file_);
    if (const char* why = regionSizeProblem(l_.width, l_.height))
        file_.refuse("picture too large or empty (" + sizeText(l_.width, l_.height) + " pixels, " + why + ")");
    pickSample(file_, l_, options.page, options.sample);
    if (l_.oldStyleJpeg)
        file_.refuse("old-style JPEG TIFF pages over " + std::to_string(MaxPicturePixels) + " pixels are not supported");
    if (l_.palette)
        palette_ = readPalette(file_, l_);
    describe(path, int(l_.width), int(l_.height), l_.kind(), l_.rasterBits());

    TIFF* tif = file_.get();
    tiled_ = TIFFIsTiled(tif);
    if (tiled_) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &pieceWidth_);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &pieceHeight_);
        if (pieceWidth_ == 0 || pieceHeight_ == 0)
            file_.broken("tiles without a size");
        if (std::uint64_t(pieceWidth_) * pieceHeight_ > MaxTilePixels)
            file_.refuse("TIFF tiles of " + sizeText(pieceWidth_, pieceHeight_) + " pixels are not supported");
        pieceBytes_ = std::uint64_t(TIFFTileSize64(tif));
        rowBytes_ = std::uint64_t(TIFFTileRowSize64(tif));
        if (pieceBytes_ == 0 || rowBytes_ == 0 || pieceBytes_ > (std::uint64_t(1) << 34))
            file_.broken("bad tile size");
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        pieceWidth_ = l_.width;
        pieceHeight_ = std::clamp<std::uint32_t>(rowsPerStrip, 1, l_.height);
        rowBytes_ = std::uint64_t(TIFFScanlineSize64(tif));
        pieceBytes_ = rowBytes_ * pieceHeight_;
        if (rowBytes_ == 0)
            file_.broken("bad row size");
        const std::uint64_t held = std::uint64_t(pieceWidth_) * pieceHeight_ * std::uint64_t(l_.kind() == SampleKind::Rgb ? 3 : 1) * 2;
        rowByRow_ = held > MaxHeldStripBytes;
        if (rowByRow_)
            pieceBytes_ = rowBytes_;
    }
    across_ = std::uint32_t((std::uint64_t(l_.width) + pieceWidth_ - 1) / pieceWidth_);
    cacheSize_ = rowByRow_ ? 0 : across_;
    decoded_ = decodeBuffer(file_, pieceBytes_);
}

std::string TiffRegionReader::pieceText(std::uint32_t column, std::uint32_t row) const
{
    const std::uint64_t x = std::uint64_t(column) * pieceWidth_;
    const std::uint64_t y = std::uint64_t(row) * pieceHeight_;
    if (tiled_)
        return "tile at x " + std::to_string(x) + ", y " + std::to_string(y);
    const std::uint64_t last = std::min<std::uint64_t>(y + pieceHeight_, l_.height) - 1;
    return "strip of rows " + std::to_string(y) + " to " + std::to_string(last);
}

void TiffRegionReader::decodePiece(std::uint32_t column, std::uint32_t row, Piece& into)
{
    TIFF* tif = file_.get();
    const std::uint32_t x = column * pieceWidth_;
    const std::uint32_t y = row * pieceHeight_;
    const std::size_t cols = std::min<std::uint32_t>(pieceWidth_, l_.width - x);
    const std::size_t rows = std::min<std::uint32_t>(pieceHeight_, l_.height - y);
    const std::size_t channels = l_.kind() == SampleKind::Rgb ? 3 : 1;
    try {
        into.samples.resize(cols * rows * channels);
    } catch (const std::bad_alloc&) {
        file_.refuse("not enough memory for the " + pieceText(column, row));
    }
    const SamplePlanes planes = samplePlanes(l_);
    for (int p = planes.first; p < planes.end; ++p) {
        file_.clearLog();
        tmsize_t got;
        if (tiled_) {
            clearDecodeBuffer(decoded_.get(), pieceBytes_);
            got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, std::uint16_t(p)), decoded_.get(),
                                      tmsize_t(pieceBytes_));
        } else {
            // Row by row, as the whole picture's reader decodes a strip: a
            // damaged strip then reads the same either way.
            got = 0;
            clearDecodeBuffer(decoded_.get(), rowBytes_ * rows);
            for (std::size_t r = 0; r < rows && got >= 0; ++r)
                got = TIFFReadScanline(tif, decoded_.get() + rowBytes_ * r, std::uint32_t(y + r), std::uint16_t(p)) < 0
                    ? -1
                    : 0;
        }
        if (got < 0)
            file_.unreadable(pieceText(column, row));
        for (std::size_t r = 0; r < rows; ++r)
            putRow(decoded_.get() + rowBytes_ * r, cols, l_, l_.separate() ? p : -1, palette_,
                   into.samples.data() + r * cols * channels);
    }
    if (l_.minIsWhite) {
        const auto top = std::uint16_t((1u << l_.bits) - 1);
        for (std::uint16_t& s : into.samples)
            s = std::uint16_t(top - s);
    }
}

const Piece& TiffRegionReader::piece(std::uint32_t column, std::uint32_t row)
{
    const std::int64_t index = std::int64_t(row) * across_ + column;
    ++uses_;
    for (Piece& p : cache_)
        if (p.index == index) {
            p.lastUse = uses_;
            return p;
        }
    Piece* slot;
    if (cache_.size() < cacheSize_) {
        slot = &cache_.emplace_back();
    } else {
        // Regions come mostly in row-major order: the piece highest up is
        // the one least likely to be asked for again.
        slot = &*std::min_element(cache_.begin(), cache_.end(), [](const Piece& a, const Piece& b) {
            return a.row != b.row ? a.row < b.row : a.lastUse < b.lastUse;
        });
    }
    slot->index = -1; // until decoded whole
    decodePiece(column, row, *slot);
    slot->index = index;
    slot->row = row;
    slot->lastUse = uses_;
    return *slot;
}

// Strips too large to hold, through libtiff's scanlines: it decodes a strip
// onwards from where it stopped, and from the strip's start for a row above.
void TiffRegionReader::readRows(int x, int y, int cols, int rows, Raster& into)
{
    TIFF* tif = file_.get();
    const std::size_t channels = std::size_t(into.channels());
    const SamplePlanes planes = samplePlanes(l_);
    // One row of the region's columns, cut from the decoded row.
    const std::size_t first = std::size_t(x);
    std::vector<std::uint16_t> row;
    const bool whole = x == 0 && std::uint32_t(cols) == l_.width;
    if (!whole)
        row.resize(std::size_t(l_.width) * channels);
    for (int p = planes.first; p < planes.end; ++p) {
        for (int r = 0; r < rows; ++r) {
            file_.clearLog();
            clearDecodeBuffer(decoded_.get(), rowBytes_);
            if (TIFFReadScanline(tif, decoded_.get(), std::uint32_t(y + r), std::uint16_t(p)) < 0)
                file_.unreadable(rowsText(y + r, 1));
            std::uint16_t* out = whole ? into.row(r) : row.data();
            putRow(decoded_.get(), l_.width, l_, l_.separate() ? p : -1, palette_, out);
            if (!whole)
                std::copy(out + first * channels, out + (first + std::size_t(cols)) * channels, into.row(r));
        }
    }
    if (l_.minIsWhite) {
        const auto top = std::uint16_t((1u << l_.bits) - 1);
        for (std::uint16_t& s : into.samples)
            s = std::uint16_t(top - s);
    }
}

void TiffRegionReader::read(int x, int y, int cols, int rows, Raster& into)
{
    checkRegion(*this, x, y, cols, rows);
    shapeRegion(*this, cols, rows, into);
    if (cols == 0 || rows == 0)
        return;
    if (rowByRow_) {
        readRows(x, y, cols, rows, into);
        return;
    }
    const std::size_t channels = std::size_t(into.channels());
    const std::uint32_t firstRow = std::uint32_t(y) / pieceHeight_;
    const std::uint32_t lastRow = std::uint32_t(y + rows - 1) / pieceHeight_;
    const std::uint32_t firstColumn = std::uint32_t(x) / pieceWidth_;
    const std::uint32_t lastColumn = std::uint32_t(x + cols - 1) / pieceWidth_;
    for (std::uint32_t tr = firstRow; tr <= lastRow; ++tr) {
        const std::int64_t top = std::int64_t(tr) * pieceHeight_;
        const std::int64_t from = std::max<std::int64_t>(top, y);
        const std::int64_t to = std::min<std::int64_t>(top + pieceHeight_, std::int64_t(y) + rows);
        for (std::uint32_t tc = firstColumn; tc <= lastColumn; ++tc) {
            const Piece& p = piece(tc, tr);
            const std::int64_t left = std::int64_t(tc) * pieceWidth_;
            const std::size_t pieceCols = std::min<std::int64_t>(pieceWidth_, std::int64_t(l_.width) - left);
            const std::int64_t c0 = std::max<std::int64_t>(left, x);
            const std::int64_t c1 = std::min<std::int64_t>(left + pieceWidth_, std::int64_t(x) + cols);
            for (std::int64_t r = from; r < to; ++r) {
                const std::uint16_t* src = p.samples.data() + (std::size_t(r - top) * pieceCols + std::size_t(c0 - left)) * channels;
                std::copy(src, src + std::size_t(c1 - c0) * channels, into.row(int(r - y)) + std::size_t(c0 - x) * channels);
            }
        }
    }
}

} // namespace

std::unique_ptr<RegionReader> openTiffRegionReader(const std::string& path, const ReadOptions& options)
{
    // Old-style JPEG decodes only through libtiff's whole-page RGBA
    // interface: held whole when it fits.
    {
        TiffHandle file(path);
        selectPage(file, options.page);
        std::uint16_t compression = COMPRESSION_NONE;
        std::uint32_t width = 0, height = 0;
        TIFFGetFieldDefaulted(file.get(), TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(file.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(file.get(), TIFFTAG_IMAGELENGTH, &height);
        if (compression == COMPRESSION_OJPEG && !sizeProblem(width, height))
            return std::make_unique<HeldRegionReader>(path, readTiffFile(path, options.page, options.sample));
    }
    return std::make_unique<TiffRegionReader>(path, options);
}

} // namespace isletrix::files
