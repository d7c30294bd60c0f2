/*
 * Decodes one page of a TIFF, held in memory or named by a path, into a Raster, and reports page
 * counts and the facts a page's tags give. Every decoding entry point ends in decode(), which
 * selects the page, reads its layout, settles the sample and weighs the stored bytes against the
 * declared pixels before it shapes the raster. It then hands over to the old-style JPEG, tile or
 * strip reader. Those readers rely on the checks made before them and on the handle's current
 * directory staying at that page. They store samples as decoded; min-is-white is turned round
 * once, at the end.
 */
#include "analysis/files/picture_files.h"
#include "analysis/files/raster_fill.h"
#include "analysis/files/tiff_handle.h"
#include "analysis/files/tiff_layout.h"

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

// How much picture a codec can make of `stored` bytes at most, as a limit on
// raw bytes or on pixels (0: none known). Used to refuse, before allocating,
// a file that declares far more pixels than its data could hold.
struct DataLimit {
    std::uint64_t rawBytesPerByte = 0;
    // Counts pixels whatever their depth, for codecs whose codes stand for blocks or runs of
    // pixels rather than for bytes.
    std::uint64_t pixelsPerByte = 0;
};

// Each limit is rounded up from what the codec can reach, so that an intact file is not refused.
// An empty result makes checkDataSize skip the page.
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
        // A byte has 8 bits, so at most 8 blocks of 64 pixels: 512.
        return {0, 512}; // at least one Huffman bit per 8 x 8 block
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
        // 2560 pixels in 1.5 bytes is about 1707 a byte, rounded up to 2048.
        return {0, 2048}; // a 12-bit code covers at most 2560 pixels
    case COMPRESSION_CCITTFAX3: {
        std::uint32_t options = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &options);
        // With two-dimensional coding a single bit can say that a change lies where it did in the
        // row above, so a blank row of any width costs next to nothing and bytes set no useful
        // bound on pixels.
        if (options & GROUP3OPT_2DENCODING)
            return {};
        return {0, 2048};
    }
    default:
        return {};
    }
}

// Refuses a file whose picture data could not fill the pixels it declares.
void checkDataSize(TiffHandle& file, const TiffLayout& l)
{
    TIFF* tif = file.get();
    const DataLimit limit = dataLimit(tif, l.compression);
    if (limit.rawBytesPerByte == 0 && limit.pixelsPerByte == 0)
        return;
    // Tiled pages keep their tiles' byte counts where strips would be.
    const std::uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t stored = 0;
    // Counting stops at the file's size, as the clamp below makes further byte counts irrelevant.
    for (std::uint32_t i = 0; i < pieces && stored < file.fileSize(); ++i)
        stored += TIFFGetStrileByteCount(tif, i);
    // Declared counts can overlap or run past the end of the file, so their sum may exceed what is
    // really there.
    stored = std::min(stored, file.fileSize());
    const std::uint64_t pixels = std::uint64_t(l.width) * l.height;
    // A lower bound: padding at the ends of rows is not counted and the division rounds down. A
    // 1000 x 1000 page of three 8-bit samples needs 3,000,000 bytes, which PackBits could reach
    // from 46,875 stored ones (times 64).
    const std::uint64_t needed = pixels * l.samplesPerPixel * l.bits / 8;
    if ((limit.rawBytesPerByte && stored * limit.rawBytesPerByte < needed)
        || (limit.pixelsPerByte && stored * limit.pixelsPerByte < pixels))
        file.refuse("truncated TIFF file (" + std::to_string(stored) + " bytes of picture data for "
                    + sizeText(l.width, l.height) + " pixels)");
}

// Uncompressed strips of rows laid out as the raster's, read straight into
// it a strip at a time: no copy through libtiff's strip buffer, which for a
// page stored as one strip is the size of the page.
void readStoredStrips(TiffHandle& file, const TiffLayout& l, Raster& raster)
{
    TIFF* tif = file.get();
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The tag's default is the largest 32-bit value, meaning one strip for the page, and becomes
    // the height here. A declared 0 becomes 1, so that each strip advances. The clamp itself needs
    // a height of at least 1.
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, l.height);
    // Two bytes a sample: readStrips comes here only for 16-bit pages without extra samples.
    const std::uint64_t rowBytes = std::uint64_t(l.width) * std::uint64_t(l.channels) * 2;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
        const std::uint64_t first = std::uint64_t(strip) * rowsPerStrip;
        if (first >= l.height)
            break;
        // The last strip may be cut short: with 100 rows in strips of 32, strip 3 starts at row 96
        // and gives 4 rows.
        const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, l.height - first);
        // Rows are announced before they are written, as in each reader here, because decode()
        // shapes the raster with AsRowsArrive.
        rowsArrive(raster, first + rows);
        const auto bytes = tmsize_t(rows * rowBytes);
        if (TIFFReadEncodedStrip(tif, strip, raster.row(int(first)), bytes) != bytes)
            file.broken("cannot decode row " + std::to_string(first));
    }
    // Too few strips would end the loop without an error and leave the bottom rows unread: 3
    // strips of 32 rows cover only 96 of 100.
    if (std::uint64_t(strips) * rowsPerStrip < l.height)
        file.broken("strips for " + std::to_string(std::uint64_t(strips) * rowsPerStrip) + " of "
                    + std::to_string(l.height) + " rows");
}

void readStrips(TiffHandle& file, const TiffLayout& l, const std::vector<std::uint16_t>& palette, Raster& raster)
{
    TIFF* tif = file.get();
    const bool separate = l.separate();
    const SamplePlanes planes = samplePlanes(l);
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
    // Planes are the outer loop so that each is read from top to bottom, the order in which
    // libtiff can go on decoding a strip without starting it again. Each pass over separate planes
    // adds its channel to the same raster rows.
    for (int p = planes.first; p < planes.end; ++p) {
        for (std::uint32_t y = 0; y < l.height; ++y) {
            rowsArrive(raster, y + 1);
            std::uint16_t* out = raster.row(int(y));
            void* buffer = direct ? static_cast<void*>(out) : row.get();
            // When decoding directly this clears the raster row itself; the scanline size was
            // checked above to equal that row's, so it stays within it.
            clearDecodeBuffer(static_cast<std::uint8_t*>(buffer), std::uint64_t(TIFFScanlineSize64(tif)));
            if (TIFFReadScanline(tif, buffer, y, std::uint16_t(p)) < 0)
                file.broken("cannot decode row " + std::to_string(y));
            if (!direct)
                putRow(row.get(), l.width, l, separate ? p : -1, palette, out);
        }
    }
}

void readTiles(TiffHandle& file, const TiffLayout& l, const std::vector<std::uint16_t>& palette, Raster& raster)
{
    TIFF* tif = file.get();
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileHeight == 0)
        file.broken("tiles without a size");
    if (std::uint64_t(tileWidth) * tileHeight > MaxTilePixels)
        file.refuse("TIFF tiles of " + sizeText(tileWidth, tileHeight) + " pixels are not supported");
    const bool separate = l.separate();
    const SamplePlanes planes = samplePlanes(l);
    const auto tileBytes = std::uint64_t(TIFFTileSize64(tif));
    const auto rowBytes = std::uint64_t(TIFFTileRowSize64(tif));
    // At the largest tile allowed, 2^26 pixels, 2^34 bytes still leaves 256 bytes for each pixel.
    if (tileBytes == 0 || rowBytes == 0 || tileBytes > (std::uint64_t(1) << 34))
        file.broken("bad tile size");
    const std::unique_ptr<std::uint8_t[]> tile = decodeBuffer(file, tileBytes);
    const std::size_t channels = std::size_t(raster.channels());
    // The 64-bit counters keep ty + tileHeight from wrapping when a declared tile side is close to
    // 2^32.
    for (std::uint64_t ty = 0; ty < l.height; ty += tileHeight) {
        rowsArrive(raster, std::min<std::uint64_t>(ty + tileHeight, l.height));
        for (std::uint64_t tx = 0; tx < l.width; tx += tileWidth) {
            // Edge tiles are decoded whole but only their part inside the picture is kept: at
            // width 1000 with tiles of 256, the last starts at 768 and gives 232 columns. Source
            // rows still step by the full rowBytes.
            const auto columns = std::uint32_t(std::min<std::uint64_t>(tileWidth, l.width - tx));
            const auto rows = std::uint32_t(std::min<std::uint64_t>(tileHeight, l.height - ty));
            // The planes share one buffer, so each must be put into the raster before the next is
            // decoded over it.
            for (int p = planes.first; p < planes.end; ++p) {
                clearDecodeBuffer(tile.get(), tileBytes);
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
void readOldStyleJpeg(TiffHandle& file, const TiffLayout& l, Raster& raster)
{
    // shapeRaster, which decode() calls first, has checked the page's size by now, so this product
    // is bounded.
    const std::size_t pixels = std::size_t(l.width) * l.height;
    std::unique_ptr<std::uint32_t[]> abgr;
    try {
        abgr.reset(new std::uint32_t[pixels]); // left unwritten: committed as libtiff fills it
    } catch (const std::bad_alloc&) {
        file.refuse("not enough memory for " + sizeText(l.width, l.height) + " pixels");
    }
    // The last argument makes libtiff stop at the first error; carrying on could leave pixels of
    // the unfilled buffer unwritten. Top-left orientation gives the rows in the raster's order.
    if (!TIFFReadRGBAImageOriented(file.get(), l.width, l.height, abgr.get(), ORIENTATION_TOPLEFT, 1))
        file.broken("cannot decode the old-style JPEG data");
    rowsArrive(raster, l.height);
    const std::size_t channels = std::size_t(raster.channels());
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t p = abgr[i];
        raster.samples[channels * i] = std::uint16_t(TIFFGetR(p));
        // A grey pixel has equal red, green and blue, so its red alone is enough.
        if (channels == 3) {
            raster.samples[3 * i + 1] = std::uint16_t(TIFFGetG(p));
            raster.samples[3 * i + 2] = std::uint16_t(TIFFGetB(p));
        }
    }
}

void decode(TiffHandle& file, int page, int sample, Raster& raster)
{
    selectPage(file, page);
    TiffLayout l = readLayout(file);
    if (!l.oldStyleJpeg) // its size is checked where the raster is shaped
        if (const char* why = sizeProblem(l.width, l.height))
            file.refuse("picture too large or empty (" + sizeText(l.width, l.height) + " pixels, " + why + ")");
    // Takes the layout by reference, so it runs before anything that depends on the sample picked,
    // such as the planes the readers ask for.
    pickSample(file, l, page, sample);
    checkDataSize(file, l);
    const std::vector<std::uint16_t> palette = l.palette ? readPalette(file, l) : std::vector<std::uint16_t>{};
    shapeRaster(raster, l.width, l.height, l.kind(), l.rasterBits(), file.name(), NewSamples::AsRowsArrive);
    if (l.oldStyleJpeg)
        readOldStyleJpeg(file, l, raster);
    else if (TIFFIsTiled(file.get()))
        readTiles(file, l, palette, raster);
    else
        readStrips(file, l, palette, raster);
    // Waits until every plane is in, so that each sample is turned exactly once: with a top of
    // 255, 10 becomes 245.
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
    // Follows the count, so the tags below come from the page asked for wherever counting left the
    // current directory.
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
    // Anything but the two grey kinds counts as colour, palettes included, and leaves
    // channelSamples empty.
    facts.colour = photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE;
    if (!facts.colour) {
        // Every sample is a channel but those ExtraSamples calls alpha.
        std::uint16_t extraCount = 0;
        std::uint16_t* extraTypes = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
        // Extra samples come last in a pixel. With 4 samples and 1 extra this is 3, so an alpha
        // there leaves channels 0, 1 and 2. The minimum keeps it from going negative when the tag
        // lists more extras than there are samples.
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

// The raster is shaped before its pixels are decoded, so a failure can leave it partly filled.
void readTiffFileInto(const std::string& path, int page, int sample, Raster& into)
{
    TiffHandle file(path);
    decode(file, page, sample, into);
}

TiffPageSequence::TiffPageSequence(const std::string& path) : file_(std::make_unique<TiffHandle>(path)) {}

// Defined here, where TiffHandle is a complete type, as the unique_ptr needs in order to delete
// it.
TiffPageSequence::~TiffPageSequence() = default;

void TiffPageSequence::read(int page, int sample, Raster& into)
{
    // The handle outlives each read, so messages logged for an earlier page are dropped before
    // this one.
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

// Opens the file anew on each call; TiffPageSequence keeps one handle open for reading many pages.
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
