#include "analysis/files/picture_files.h"
#include "analysis/files/raster_fill.h"
#include "analysis/files/tiff_handle.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace isletrix {
namespace {

using namespace files;

std::string pagesText(int count)
{
    return std::to_string(count) + (count == 1 ? " page" : " pages");
}

int countPages(TiffHandle& file)
{
    const tdir_t count = TIFFNumberOfDirectories(file.get());
    return int(std::min<tdir_t>(count, 65535));
}

// Pages this few ahead are stepped to one directory at a time; further, or
// back, TIFFSetDirectory walks the chain from the first page.
constexpr int ShortStep = 16;

void selectPage(TiffHandle& file, int page)
{
    TIFF* tif = file.get();
    const int current = int(TIFFCurrentDirectory(tif));
    if (page == current)
        return;
    bool found = page >= 0;
    if (found && page > current && page - current <= ShortStep) {
        while (found && int(TIFFCurrentDirectory(tif)) < page)
            found = TIFFReadDirectory(tif) == 1;
    } else if (found) {
        found = TIFFSetDirectory(tif, tdir_t(page)) == 1;
    }
    if (!found) {
        file.clearLog();
        file.refuse("no page " + std::to_string(std::int64_t(page) + 1) + " (the file has "
                    + pagesText(countPages(file)) + ")");
    }
}

// How much picture a codec can make of `stored` bytes at most, as a limit on
// raw bytes or on pixels (0: none known). Used to refuse, before allocating,
// a file that declares far more pixels than its data could hold.
struct DataLimit {
    std::uint64_t rawBytesPerByte = 0;
    std::uint64_t pixelsPerByte = 0;
};

DataLimit dataLimit(TIFF* tif, std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return {1, 0};
    case COMPRESSION_PACKBITS:
        return {64, 0}; // 2 bytes for a run of 128
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return {1100, 0}; // deflate's own ceiling is about 1032
    case COMPRESSION_LZW:
        return {2000, 0}; // 12-bit codes for strings growing a byte at a time
    case COMPRESSION_JPEG:
        return {0, 512}; // at least one Huffman bit per 8 x 8 block
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
        return {0, 2048}; // a 12-bit code covers at most 2560 pixels
    case COMPRESSION_CCITTFAX3: {
        std::uint32_t options = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &options);
        if (options & GROUP3OPT_2DENCODING)
            return {};
        return {0, 2048};
    }
    default:
        return {};
    }
}

// Real files use tiles of a few hundred pixels a side; a tile is decoded
// whole, so a huge declared one is refused rather than allocated.
constexpr std::uint64_t MaxTilePixels = std::uint64_t(1) << 26;

struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    int channels = 1;    // colour samples read per pixel (1 for a palette index)
    int pickSample = -1; // a grey page's one sample read, or -1: its first
    bool palette = false;
    bool minIsWhite = false;
    bool oldStyleJpeg = false; // decoded through libtiff's RGBA interface
};

const char* photometricName(std::uint16_t p)
{
    switch (p) {
    case PHOTOMETRIC_MASK:
        return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
        return "CMYK (separated)";
    case PHOTOMETRIC_YCBCR:
        return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return "Lab colour";
    case PHOTOMETRIC_CFA:
        return "colour filter array (raw)";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        return "LogLuv";
    default:
        return nullptr;
    }
}

Layout readLayout(TiffHandle& file)
{
    TIFF* tif = file.get();
    Layout l;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        file.broken("no picture size");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    if (format == SAMPLEFORMAT_IEEEFP)
        file.refuse("TIFF files with floating-point samples are not supported");
    if (format == SAMPLEFORMAT_INT)
        file.refuse("TIFF files with signed integer samples are not supported");
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        file.refuse("TIFF files with complex samples are not supported");

    if (l.compression == COMPRESSION_OJPEG) {
        // Old-style JPEG: libtiff decodes it, colour converted, only through
        // its RGBA interface, which also turns min-is-white round.
        char why[1024] = "";
        if (!TIFFRGBAImageOK(tif, why))
            file.refuse("old-style JPEG TIFF files that libtiff cannot decode are not supported (" + std::string(why)
                        + ")");
        l.oldStyleJpeg = true;
        l.bits = 8;
        l.channels = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE ? 1 : 3;
        return l; // its size is checked where the raster is shaped
    }
    if (l.photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG && l.bits == 8) {
        // libtiff's JPEG codec hands back RGB.
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            file.broken("cannot decode JPEG as RGB");
        l.photometric = PHOTOMETRIC_RGB;
    }
    switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE:
        l.minIsWhite = true;
        break;
    case PHOTOMETRIC_MINISBLACK:
        break;
    case PHOTOMETRIC_RGB:
        l.channels = 3;
        break;
    case PHOTOMETRIC_PALETTE:
        l.palette = true;
        break;
    default:
        if (const char* kind = photometricName(l.photometric))
            file.refuse(std::string(kind) + " TIFF files are not supported");
        file.refuse("TIFF files with photometric interpretation " + std::to_string(l.photometric)
                    + " are not supported");
    }

    if (l.bits == 32)
        file.refuse("TIFF files with 32-bit samples are not supported");
    if (l.bits == 0 || l.bits > 16)
        file.refuse("TIFF files with " + std::to_string(l.bits) + "-bit samples are not supported");
    if (l.palette && l.bits > 8)
        file.refuse("TIFF palettes over 8-bit indices are not supported");
    if (l.samplesPerPixel < l.channels)
        file.broken(std::to_string(l.samplesPerPixel) + " samples per pixel");
    if (l.planar != PLANARCONFIG_CONTIG && l.planar != PLANARCONFIG_SEPARATE)
        file.broken("planar configuration " + std::to_string(l.planar));
    if (!TIFFIsCODECConfigured(l.compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(l.compression);
        file.refuse("TIFF compression " + (codec ? std::string(codec->name) : std::to_string(l.compression))
                    + " is not supported");
    }
    // libjbig ends the process when an allocation fails, and the sizes it
    // allocates come from the strip's own header.
    if (l.compression == COMPRESSION_JBIG)
        file.refuse("TIFF compression JBIG is not supported");
    if (const char* why = sizeProblem(l.width, l.height))
        file.refuse("picture too large or empty (" + sizeText(l.width, l.height) + " pixels, " + why + ")");
    return l;
}

// Refuses a file whose picture data could not fill the pixels it declares.
void checkDataSize(TiffHandle& file, const Layout& l)
{
    TIFF* tif = file.get();
    const DataLimit limit = dataLimit(tif, l.compression);
    if (limit.rawBytesPerByte == 0 && limit.pixelsPerByte == 0)
        return;
    // Tiled pages keep their tiles' byte counts where strips would be.
    const std::uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < pieces && stored < file.fileSize(); ++i)
        stored += TIFFGetStrileByteCount(tif, i);
    stored = std::min(stored, file.fileSize());
    const std::uint64_t pixels = std::uint64_t(l.width) * l.height;
    const std::uint64_t needed = pixels * l.samplesPerPixel * l.bits / 8;
    if ((limit.rawBytesPerByte && stored * limit.rawBytesPerByte < needed)
        || (limit.pixelsPerByte && stored * limit.pixelsPerByte < pixels))
        file.refuse("truncated TIFF file (" + std::to_string(stored) + " bytes of picture data for "
                    + sizeText(l.width, l.height) + " pixels)");
}

// Reads sample i (counted from the start of a row of samples) of `bits` bits
// each, packed most significant bit first; 16-bit samples are in host order.
inline std::uint16_t sampleAt(const std::uint8_t* src, std::size_t i, int bits)
{
    if (bits == 8)
        return src[i];
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        return v;
    }
    // Up to 16 bits span at most three bytes; rows are padded so reading
    // them is always inside the buffer.
    const std::size_t bit = i * std::size_t(bits);
    const std::uint8_t* p = src + bit / 8;
    const std::uint32_t window = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    return std::uint16_t((window >> (24 - bits - bit % 8)) & ((1u << bits) - 1));
}

// The palette as 8-bit RGB. Maps whose entries all fit in 8 bits were written
// by programs that put 8-bit values there; the rest keep their high byte,
// exact for the v * 256 and v * 257 that writers use.
std::vector<std::uint16_t> readPalette(TiffHandle& file, const Layout& l)
{
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(file.get(), TIFFTAG_COLORMAP, &r, &g, &b))
        file.broken("palette picture without a colour map");
    const std::size_t entries = std::size_t(1) << l.bits;
    bool eightBit = true;
    for (std::size_t i = 0; i < entries; ++i)
        eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    std::vector<std::uint16_t> rgb(3 * entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint16_t in[3] = {r[i], g[i], b[i]};
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = eightBit ? in[c] : std::uint16_t(in[c] >> 8);
    }
    return rgb;
}

// Puts `count` pixels of a decoded row into a raster row: every colour
// channel (plane < 0) from interleaved samples, or one plane's channel.
void putRow(const std::uint8_t* src, std::size_t count, const Layout& l, int plane,
            const std::vector<std::uint16_t>& palette, std::uint16_t* dst)
{
    if (l.palette) {
        const std::size_t stride = plane >= 0 ? 1 : l.samplesPerPixel;
        for (std::size_t x = 0; x < count; ++x) {
            const std::uint16_t* entry = palette.data() + 3 * std::size_t(sampleAt(src, x * stride, l.bits));
            dst[3 * x] = entry[0];
            dst[3 * x + 1] = entry[1];
            dst[3 * x + 2] = entry[2];
        }
        return;
    }
    const int channels = l.channels;
    if (l.pickSample >= 0) {
        if (plane >= 0) {
            for (std::size_t x = 0; x < count; ++x)
                dst[x] = sampleAt(src, x, l.bits);
        } else {
            for (std::size_t x = 0; x < count; ++x)
                dst[x] = sampleAt(src, x * l.samplesPerPixel + std::size_t(l.pickSample), l.bits);
        }
        return;
    }
    if (plane >= 0) {
        for (std::size_t x = 0; x < count; ++x)
            dst[std::size_t(channels) * x + std::size_t(plane)] = sampleAt(src, x, l.bits);
        return;
    }
    if (l.samplesPerPixel == channels && l.bits == 8) {
        widenBytes(src, dst, count * std::size_t(channels));
        return;
    }
    if (l.samplesPerPixel == channels && l.bits == 16) {
        std::memcpy(dst, src, count * std::size_t(channels) * 2);
        return;
    }
    for (std::size_t x = 0; x < count; ++x)
        for (int c = 0; c < channels; ++c)
            dst[std::size_t(channels) * x + std::size_t(c)] = sampleAt(src, x * l.samplesPerPixel + std::size_t(c), l.bits);
}

// A buffer for decoded rows or tiles, not filled first: a header can declare
// rows of gigabytes (thousands of extra samples, say), and only what libtiff
// decodes into it is ever touched. The padding after it is zero.
std::unique_ptr<std::uint8_t[]> decodeBuffer(TiffHandle& file, std::uint64_t bytes)
{
    constexpr std::uint64_t Padding = 4;
    std::unique_ptr<std::uint8_t[]> buffer;
    try {
        if (bytes > std::uint64_t(PTRDIFF_MAX) - Padding)
            throw std::bad_alloc();
        buffer.reset(new std::uint8_t[std::size_t(bytes + Padding)]);
    } catch (const std::bad_alloc&) {
        file.refuse("not enough memory for rows of " + std::to_string(bytes) + " bytes");
    }
    std::memset(buffer.get() + bytes, 0, Padding);
    return buffer;
}

// The sample planes a page stored plane by plane is read from: its colour
// planes, or the one sample picked.
struct SamplePlanes {
    int first = 0;
    int end = 1;
};
SamplePlanes samplePlanes(const Layout& l, bool separate)
{
    if (!separate)
        return {};
    if (l.pickSample >= 0)
        return {l.pickSample, l.pickSample + 1};
    return {0, l.channels};
}

// Uncompressed strips of rows laid out as the raster's, read straight into
// it a strip at a time: no copy through libtiff's strip buffer, which for a
// page stored as one strip is the size of the page.
void readStoredStrips(TiffHandle& file, const Layout& l, Raster& raster)
{
    TIFF* tif = file.get();
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, l.height);
    const std::uint64_t rowBytes = std::uint64_t(l.width) * std::uint64_t(l.channels) * 2;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
        const std::uint64_t first = std::uint64_t(strip) * rowsPerStrip;
        if (first >= l.height)
            break;
        const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, l.height - first);
        rowsArrive(raster, first + rows);
        const auto bytes = tmsize_t(rows * rowBytes);
        if (TIFFReadEncodedStrip(tif, strip, raster.row(int(first)), bytes) != bytes)
            file.broken("cannot decode row " + std::to_string(first));
    }
    if (std::uint64_t(strips) * rowsPerStrip < l.height)
        file.broken("strips for " + std::to_string(std::uint64_t(strips) * rowsPerStrip) + " of "
                    + std::to_string(l.height) + " rows");
}

void readStrips(TiffHandle& file, const Layout& l, const std::vector<std::uint16_t>& palette, Raster& raster)
{
    TIFF* tif = file.get();
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samplesPerPixel > 1;
    const SamplePlanes planes = samplePlanes(l, separate);
    // 16-bit rows without extra samples are decoded straight into the raster.
    const bool direct = !separate && !l.palette && l.bits == 16 && l.samplesPerPixel == l.channels
        && std::uint64_t(TIFFScanlineSize64(tif)) == std::uint64_t(l.width) * std::uint64_t(l.channels) * 2;
    if (direct && l.compression == COMPRESSION_NONE) {
        readStoredStrips(file, l, raster);
        return;
    }
    std::unique_ptr<std::uint8_t[]> row;
    if (!direct)
        row = decodeBuffer(file, std::uint64_t(TIFFScanlineSize64(tif)));
    for (int p = planes.first; p < planes.end; ++p) {
        for (std::uint32_t y = 0; y < l.height; ++y) {
            rowsArrive(raster, y + 1);
            std::uint16_t* out = raster.row(int(y));
            void* buffer = direct ? static_cast<void*>(out) : row.get();
            if (TIFFReadScanline(tif, buffer, y, std::uint16_t(p)) < 0)
                file.broken("cannot decode row " + std::to_string(y));
            if (!direct)
                putRow(row.get(), l.width, l, separate ? p : -1, palette, out);
        }
    }
}

void readTiles(TiffHandle& file, const Layout& l, const std::vector<std::uint16_t>& palette, Raster& raster)
{
    TIFF* tif = file.get();
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileHeight == 0)
        file.broken("tiles without a size");
    if (std::uint64_t(tileWidth) * tileHeight > MaxTilePixels)
        file.refuse("TIFF tiles of " + sizeText(tileWidth, tileHeight) + " pixels are not supported");
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samplesPerPixel > 1;
    const SamplePlanes planes = samplePlanes(l, separate);
    const auto tileBytes = std::uint64_t(TIFFTileSize64(tif));
    const auto rowBytes = std::uint64_t(TIFFTileRowSize64(tif));
    if (tileBytes == 0 || rowBytes == 0 || tileBytes > (std::uint64_t(1) << 34))
        file.broken("bad tile size");
    const std::unique_ptr<std::uint8_t[]> tile = decodeBuffer(file, tileBytes);
    const std::size_t channels = std::size_t(raster.channels());
    for (std::uint64_t ty = 0; ty < l.height; ty += tileHeight) {
        rowsArrive(raster, std::min<std::uint64_t>(ty + tileHeight, l.height));
        for (std::uint64_t tx = 0; tx < l.width; tx += tileWidth) {
            const auto columns = std::uint32_t(std::min<std::uint64_t>(tileWidth, l.width - tx));
            const auto rows = std::uint32_t(std::min<std::uint64_t>(tileHeight, l.height - ty));
            for (int p = planes.first; p < planes.end; ++p) {
                if (TIFFReadTile(tif, tile.get(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(p)) < 0)
                    file.broken("cannot decode the tile at " + std::to_string(tx) + ", " + std::to_string(ty));
                for (std::uint32_t r = 0; r < rows; ++r)
                    putRow(tile.get() + rowBytes * r, columns, l, separate ? p : -1, palette,
                           raster.row(int(ty + r)) + channels * tx);
            }
        }
    }
}

// Old-style JPEG through libtiff's RGBA interface: the whole page at once,
// as 8-bit RGB (or the red of grey).
void readOldStyleJpeg(TiffHandle& file, const Layout& l, Raster& raster)
{
    const std::size_t pixels = std::size_t(l.width) * l.height;
    std::unique_ptr<std::uint32_t[]> abgr;
    try {
        abgr.reset(new std::uint32_t[pixels]); // left unwritten: committed as libtiff fills it
    } catch (const std::bad_alloc&) {
        file.refuse("not enough memory for " + sizeText(l.width, l.height) + " pixels");
    }
    if (!TIFFReadRGBAImageOriented(file.get(), l.width, l.height, abgr.get(), ORIENTATION_TOPLEFT, 1))
        file.broken("cannot decode the old-style JPEG data");
    rowsArrive(raster, l.height);
    const std::size_t channels = std::size_t(raster.channels());
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t p = abgr[i];
        raster.samples[channels * i] = std::uint16_t(TIFFGetR(p));
        if (channels == 3) {
            raster.samples[3 * i + 1] = std::uint16_t(TIFFGetG(p));
            raster.samples[3 * i + 2] = std::uint16_t(TIFFGetB(p));
        }
    }
}

void decode(TiffHandle& file, int page, int sample, Raster& raster)
{
    selectPage(file, page);
    Layout l = readLayout(file);
    if (sample >= 0) {
        if (l.palette || l.channels != 1 || l.oldStyleJpeg || sample >= l.samplesPerPixel)
            file.refuse("no sample " + std::to_string(sample + 1) + " of its own on page "
                        + std::to_string(std::int64_t(page) + 1));
        l.pickSample = sample;
    }
    checkDataSize(file, l);
    const std::vector<std::uint16_t> palette = l.palette ? readPalette(file, l) : std::vector<std::uint16_t>{};
    shapeRaster(raster, l.width, l.height, l.channels == 3 || l.palette ? SampleKind::Rgb : SampleKind::Grey,
                l.palette ? 8 : l.bits, file.name(), NewSamples::AsRowsArrive);
    if (l.oldStyleJpeg)
        readOldStyleJpeg(file, l, raster);
    else if (TIFFIsTiled(file.get()))
        readTiles(file, l, palette, raster);
    else
        readStrips(file, l, palette, raster);
    if (l.minIsWhite) {
        const std::uint16_t top = std::uint16_t(raster.maxSample());
        for (std::uint16_t& s : raster.samples)
            s = std::uint16_t(top - s);
    }
}

Raster decode(TiffHandle& file, int page, int sample)
{
    Raster raster;
    decode(file, page, sample, raster);
    return raster;
}

TiffPageFacts pageFacts(TiffHandle& file, int page)
{
    TiffPageFacts facts;
    facts.pages = countPages(file);
    selectPage(file, page);
    TIFF* tif = file.get();
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &facts.height);
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    facts.samplesPerPixel = samples;
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    facts.colour = photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE;
    if (!facts.colour) {
        // Every sample is a channel but those ExtraSamples calls alpha.
        std::uint16_t extraCount = 0;
        std::uint16_t* extraTypes = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
        const int firstExtra = samples - std::min<int>(extraCount, samples);
        for (int s = 0; s < samples; ++s) {
            const bool alpha = s >= firstExtra && extraTypes
                && extraTypes[s - firstExtra] != EXTRASAMPLE_UNSPECIFIED;
            if (!alpha)
                facts.channelSamples.push_back(s);
        }
    }
    const char* description = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) && description)
        facts.description = description;
    return facts;
}

} // namespace

Raster decodeTiff(std::span<const std::uint8_t> bytes, const std::string& name, int page)
{
    TiffHandle file(bytes, name);
    return decode(file, page, -1);
}

void readTiffFileInto(const std::string& path, int page, int sample, Raster& into)
{
    TiffHandle file(path);
    decode(file, page, sample, into);
}

TiffPageSequence::TiffPageSequence(const std::string& path) : file_(std::make_unique<TiffHandle>(path)) {}

TiffPageSequence::~TiffPageSequence() = default;

void TiffPageSequence::read(int page, int sample, Raster& into)
{
    file_->clearLog();
    decode(*file_, page, sample, into);
}

TiffPageFacts tiffPageFacts(std::span<const std::uint8_t> bytes, const std::string& name, int page)
{
    TiffHandle file(bytes, name);
    return pageFacts(file, page);
}

TiffPageFacts tiffFilePageFacts(const std::string& path, int page)
{
    TiffHandle file(path);
    return pageFacts(file, page);
}

int tiffPageCount(std::span<const std::uint8_t> bytes, const std::string& name)
{
    TiffHandle file(bytes, name);
    return countPages(file);
}

Raster readTiffFile(const std::string& path, int page, int sample)
{
    TiffHandle file(path);
    return decode(file, page, sample);
}

int tiffFilePageCount(const std::string& path)
{
    TiffHandle file(path);
    return countPages(file);
}

} // namespace isletrix
