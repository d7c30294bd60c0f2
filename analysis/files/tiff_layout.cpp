/*
 * Works out how a TIFF page stores its samples and turns its decoded rows into 16-bit raster
 * samples. The order is selectPage, then readLayout, which refuses what cannot be converted, then
 * pickSample if one sample is wanted. The resulting TiffLayout drives the rest: samplePlanes says
 * which planes to decode, decodeBuffer gives padded room for them, and putRow unpacks each row,
 * through the colours of readPalette for palette pages. Failures leave as FileError through the
 * TiffHandle.
 */
#include "analysis/files/tiff_layout.h"

#include "analysis/files/raster_fill.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace isletrix::files {

namespace {

std::string pagesText(int count)
{
    return std::to_string(count) + (count == 1 ? " page" : " pages");
}

// Pages this few ahead are stepped to one directory at a time; further, or
// back, TIFFSetDirectory walks the chain from the first page.
constexpr int ShortStep = 16;

// nullptr means there is no name for it, and the caller shows the number instead.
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
    // Takes the three bytes from the one holding the sample's first bit, then shifts the sample to
    // the bottom and masks off its neighbours. For 12-bit sample 1, bit is 12: p is byte 1, the
    // shift is 24 - 12 - 4 = 8, and the result is the low half of byte 1 followed by byte 2.
    const std::uint8_t* p = src + bit / 8;
    const std::uint32_t window = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    return std::uint16_t((window >> (24 - bits - bit % 8)) & ((1u << bits) - 1));
}

} // namespace

int countPages(TiffHandle& file)
{
    const tdir_t count = TIFFNumberOfDirectories(file.get());
    // Capped at 65535, so the count always fits an int.
    return int(std::min<tdir_t>(count, 65535));
}

// Pages count from 0 here and from 1 in messages. Selecting the current page does nothing.
void selectPage(TiffHandle& file, int page)
{
    TIFF* tif = file.get();
    const int current = int(TIFFCurrentDirectory(tif));
    if (page == current)
        return;
    bool found = page >= 0;
    // TIFFReadDirectory moves on by one page, so going from page 3 to 7 takes four calls; a
    // failure on the way ends the loop.
    if (found && page > current && page - current <= ShortStep) {
        while (found && int(TIFFCurrentDirectory(tif)) < page)
            found = TIFFReadDirectory(tif) == 1;
    } else if (found) {
        found = TIFFSetDirectory(tif, tdir_t(page)) == 1;
    }
    if (!found) {
        // Drops libtiff's words about the failed step, so that they cannot turn up in a later
        // message.
        file.clearLog();
        // In 64 bits, as page + 1 could overflow an int.
        file.refuse("no page " + std::to_string(std::int64_t(page) + 1) + " (the file has "
                    + pagesText(countPages(file)) + ")");
    }
}

// Describes the current page, so selectPage must come first. Tags that may be absent are read with
// libtiff's defaults; the width and height have none and must be present.
TiffLayout readLayout(TiffHandle& file)
{
    TIFF* tif = file.get();
    TiffLayout l;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        file.broken("no picture size");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    // Without the tag the meaning is taken from the sample count: three or more samples are read
    // as RGB, fewer as grey with black at 0.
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
        // Returns before the checks below, which are about samples unpacked by putRow; here the
        // layout describes the 8-bit result of the RGBA interface instead.
        l.oldStyleJpeg = true;
        l.bits = 8;
        l.channels = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE ? 1 : 3;
        return l;
    }
    // The colour mode has to be set before any data is decoded. From here on the page is handled
    // as plain RGB.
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
    // sampleAt's three-byte window and the 16-bit raster samples both rely on this limit.
    if (l.bits == 0 || l.bits > 16)
        file.refuse("TIFF files with " + std::to_string(l.bits) + "-bit samples are not supported");
    if (l.palette && l.bits > 8)
        file.refuse("TIFF palettes over 8-bit indices are not supported");
    // More samples than channels are fine, such as an alpha after RGB: putRow skips the extra
    // ones. Fewer would make it read beyond each pixel.
    if (l.samplesPerPixel < l.channels)
        file.broken(std::to_string(l.samplesPerPixel) + " samples per pixel");
    if (l.planar != PLANARCONFIG_CONTIG && l.planar != PLANARCONFIG_SEPARATE)
        file.broken("planar configuration " + std::to_string(l.planar));
    // Asked before decoding, so that the message can name the missing codec, or give its number if
    // libtiff does not know it.
    if (!TIFFIsCODECConfigured(l.compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(l.compression);
        file.refuse("TIFF compression " + (codec ? std::string(codec->name) : std::to_string(l.compression))
                    + " is not supported");
    }
    // libjbig ends the process when an allocation fails, and the sizes it
    // allocates come from the strip's own header.
    if (l.compression == COMPRESSION_JBIG)
        file.refuse("TIFF compression JBIG is not supported");
    return l;
}

// A negative sample means no choice and leaves the layout as it is. Only grey pages can have one
// picked: in palette and RGB pages a sample is not a picture of its own.
void pickSample(TiffHandle& file, TiffLayout& l, int page, int sample)
{
    if (sample < 0)
        return;
    if (l.palette || l.channels != 1 || l.oldStyleJpeg || sample >= l.samplesPerPixel)
        file.refuse("no sample " + std::to_string(sample + 1) + " of its own on page "
                    + std::to_string(std::int64_t(page) + 1));
    l.pickSample = sample;
}

// Maps whose entries all fit in 8 bits were written by programs that put
// 8-bit values there; the rest keep their high byte, exact for the v * 256
// and v * 257 that writers use.
std::vector<std::uint16_t> readPalette(TiffHandle& file, const TiffLayout& l)
{
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(file.get(), TIFFTAG_COLORMAP, &r, &g, &b))
        file.broken("palette picture without a colour map");
    // One entry for every value an index can take, 16 for 4-bit indices, so no index in putRow can
    // fall outside the table.
    const std::size_t entries = std::size_t(1) << l.bits;
    // Decided for the whole map: a single value of 256 or more makes every entry keep its high
    // byte. 128 * 257 = 32896 becomes 128, as does 128 * 256 = 32768.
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

// Writes one row of count pixels from decoded bytes. A plane of 0 or more means src holds that
// sample alone; a negative one means the samples of each pixel lie side by side. Values keep the
// file's depth, and min-is-white is not turned round here.
void putRow(const std::uint8_t* src, std::size_t count, const TiffLayout& l, int plane,
            const std::vector<std::uint16_t>& palette, std::uint16_t* dst)
{
    if (l.palette) {
        // With interleaved samples the index is the first of each pixel, and the others are
        // stepped over.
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
    // The picked sample fills a one-channel row. In a separate plane it stands alone; interleaved,
    // sample 2 of 4 is read at 2, 6, 10 and so on.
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
        // Fills one channel and leaves the others alone, so an RGB row is complete only after a
        // call for each of its three planes. Plane 1 of pixel 2 goes to dst[7].
        for (std::size_t x = 0; x < count; ++x)
            dst[std::size_t(channels) * x + std::size_t(plane)] = sampleAt(src, x, l.bits);
        return;
    }
    if (l.samplesPerPixel == channels && l.bits == 8) {
        widenBytes(src, dst, count * std::size_t(channels));
        return;
    }
    // Decoded 16-bit samples are already in host order, so the row is copied as it is.
    if (l.samplesPerPixel == channels && l.bits == 16) {
        std::memcpy(dst, src, count * std::size_t(channels) * 2);
        return;
    }
    // The general case: packed depths, and pixels with extra samples. For RGB with a fourth
    // sample, pixel 1 reads samples 4, 5 and 6 and leaves out 7.
    for (std::size_t x = 0; x < count; ++x)
        for (int c = 0; c < channels; ++c)
            dst[std::size_t(channels) * x + std::size_t(c)] = sampleAt(src, x * l.samplesPerPixel + std::size_t(c), l.bits);
}

// Zeroes buffers of up to 16 MiB; larger ones keep what they hold, so callers cannot count on
// zeros there.
void clearDecodeBuffer(std::uint8_t* buffer, std::uint64_t bytes)
{
    if (bytes <= (std::uint64_t(16) << 20))
        std::memset(buffer, 0, std::size_t(bytes));
}

std::unique_ptr<std::uint8_t[]> decodeBuffer(TiffHandle& file, std::uint64_t bytes)
{
    // sampleAt reads three bytes even when the sample ends in the first, so the last sample of a
    // row can reach two bytes past the data.
    constexpr std::uint64_t Padding = 4;
    std::unique_ptr<std::uint8_t[]> buffer;
    try {
        // Keeps the sum below from overflowing, and sends an impossible size down the same path as
        // a failed allocation.
        if (bytes > std::uint64_t(PTRDIFF_MAX) - Padding)
            throw std::bad_alloc();
        buffer.reset(new std::uint8_t[std::size_t(bytes + Padding)]);
    } catch (const std::bad_alloc&) {
        file.refuse("not enough memory for rows of " + std::to_string(bytes) + " bytes");
    }
    // Only the padding is set; the bytes before it are uninitialised until something is decoded
    // into them.
    std::memset(buffer.get() + bytes, 0, Padding);
    return buffer;
}

// Gives the first plane and the one after the last: picking sample 2 gives 2 and 3, an RGB page 0
// and 3, so planes beyond the colours are not decoded. Interleaved pages get the default value.
SamplePlanes samplePlanes(const TiffLayout& l)
{
    if (!l.separate())
        return {};
    if (l.pickSample >= 0)
        return {l.pickSample, l.pickSample + 1};
    return {0, l.channels};
}

} // namespace isletrix::files
