/*
 * Settles a picture's format twice over, once from the name's extension and once from the first 16
 * bytes, and goes on only when the two agree. checkedFormat makes that comparison,
 * checkedPictureFormat adds the limits on page and sample, and readRaster sends the path to the
 * reader for the result. Failures on the way are thrown as FileError, so a returned format has
 * passed these checks. Nothing is remembered between calls; the extension table is the only shared
 * data, and it is constant.
 */
#include "analysis/files/picture_files.h"
#include "analysis/files/bmp.h"
#include "analysis/files/file_access.h"
#include "analysis/files/raster_fill.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace isletrix {
namespace {

using Format = PictureFormat;

struct Extension {
    const char* text;
    Format format;
};

// The texts must be lower case and keep their dot, because extensionOf yields that form and the
// comparison is exact. Messages list them in this order.
constexpr std::array<Extension, 6> Extensions{{
    {".bmp", Format::Bmp},
    {".png", Format::Png},
    {".tif", Format::Tiff},
    {".tiff", Format::Tiff},
    {".jpg", Format::Jpeg},
    {".jpeg", Format::Jpeg},
}};

const char* formatName(Format f)
{
    switch (f) {
    case Format::Bmp:
        return "BMP";
    case Format::Png:
        return "PNG";
    case Format::Tiff:
        return "TIFF";
    case Format::Jpeg:
        return "JPEG";
    case Format::Unknown:
        break;
    }
    return "unknown";
}

// "scan.TIFF" gives ".tiff" and "a.b.jpg" gives ".jpg". A name that is only ".png" counts as
// having no extension, so it gives an empty string.
std::string extensionOf(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char from a non-ASCII name can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The length is passed in because some signatures contain zero bytes, where strlen would stop. A
// head shorter than at + length never matches, so tiny files are not read past their end.
bool startsWith(const std::vector<std::uint8_t>& head, std::size_t at, const char* magic, std::size_t length)
{
    return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
}

// What the leading bytes say the file is: one of ours, another picture
// format by name, or nothing known.
Format formatOfContent(const std::vector<std::uint8_t>& head, const char** other)
{
    *other = nullptr;
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return Format::Png;
    if (startsWith(head, 0, "\xff\xd8", 2))
        return Format::Jpeg;
    // The byte order mark is followed by a 16-bit version in that order: 42 ('*') for classic
    // TIFF, 43 ('+') for BigTIFF. The zero byte therefore changes sides between II and MM.
    if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4) || startsWith(head, 0, "II+\0", 4)
        || startsWith(head, 0, "MM\0+", 4))
        return Format::Tiff;
    if (startsWith(head, 0, "BM", 2))
        return Format::Bmp;
    // The result stays Unknown for these; only the refusal's wording gains from them. RIFF holds
    // other kinds of data too, so the WEBP tag after the 4-byte size field decides.
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        *other = "a GIF file";
    else if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        *other = "a WebP file";
    else if (startsWith(head, 0, "\0\0\0\x0cjP  ", 8) || startsWith(head, 0, "\xff\x4f\xff\x51", 4))
        *other = "a JPEG 2000 file";
    else if (startsWith(head, 0, "%PDF", 4))
        *other = "a PDF file";
    return Format::Unknown;
}

// The reader the name asks for, after checking the content agrees.
Format checkedFormat(const std::string& path)
{
    const Format named = pictureFormatOfName(path);
    if (named == Format::Unknown) {
        const std::string ext = extensionOf(path);
        throw FileError(path + ": " + (ext.empty() ? std::string("no file extension") : "unsupported file type \"" + ext + "\"")
                        + " (supported: " + supportedPictureExtensions() + ")");
    }
    // The longest test ends at byte 12 (RIFF at 0, WEBP at 8), so 16 bytes are enough. A longer
    // signature would need a larger head.
    const auto head = readFileHead(path, 16);
    if (head.empty())
        throw FileError(path + ": empty file");
    const char* other = nullptr;
    const Format found = formatOfContent(head, &other);
    // A PNG named a.jpg gives "a.jpg: not a JPEG file (it is a PNG file)". Content that nothing
    // recognises gets the message without the bracket.
    if (found != named) {
        std::string message = path + ": not a " + formatName(named) + " file";
        if (found != Format::Unknown)
            message += std::string(" (it is a ") + formatName(found) + " file)";
        else if (other)
            message += std::string(" (it is ") + other + ")";
        throw FileError(message);
    }
    return named;
}

} // namespace

PictureFormat pictureFormatOfName(const std::string& path)
{
    const std::string ext = extensionOf(path);
    for (const Extension& e : Extensions)
        if (ext == e.text)
            return e.format;
    return Format::Unknown;
}

bool isSupportedPictureName(const std::string& path)
{
    return pictureFormatOfName(path) != Format::Unknown;
}

std::string supportedPictureExtensions()
{
    std::string list;
    for (const Extension& e : Extensions)
        list += (list.empty() ? "" : ", ") + std::string(e.text);
    return list;
}

// Widens each 8-bit colour part into a 16-bit sample without scaling, so 0x00332211 becomes 0x11,
// 0x22, 0x33. Samples are written as one unbroken run of three per pixel, in the picture's own
// order.
Raster rasterFromPicture(const Picture& picture)
{
    Raster raster;
    files::shapeRaster(raster, std::uint64_t(picture.width()), std::uint64_t(picture.height()), SampleKind::Rgb, 8,
                       "picture");
    const Color* src = picture.data();
    std::uint16_t* dst = raster.samples.data();
    for (std::size_t i = 0, n = picture.area(); i < n; ++i, dst += 3) {
        dst[0] = redOf(src[i]);
        dst[1] = greenOf(src[i]);
        dst[2] = blueOf(src[i]);
    }
    return raster;
}

PictureFormat checkedPictureFormat(const std::string& path, const ReadOptions& options)
{
    const Format format = checkedFormat(path);
    // How many pages and samples a TIFF has is not known from its head, so its options are left to
    // the reader.
    if (format == Format::Tiff)
        return format;
    // Both -1 and 0 pass, as the picture itself is meant. Messages count from 1, and the widening
    // to 64 bits keeps the addition from overflowing at the largest int.
    if (options.sample > 0)
        throw FileError(path + ": no sample " + std::to_string(std::int64_t(options.sample) + 1) + " of its own");
    if (options.page != 0)
        throw FileError(path + ": no page " + std::to_string(std::int64_t(options.page) + 1) + " (the file has 1 page)");
    return format;
}

Raster readRaster(const std::string& path, const ReadOptions& options)
{
    switch (checkedPictureFormat(path, options)) {
    case Format::Tiff:
        return readTiffFile(path, options.page, options.sample);
    case Format::Bmp:
        return rasterFromPicture(readBmpFile(path));
    case Format::Png:
        return readPngFile(path);
    case Format::Jpeg:
        return readJpegFile(path);
    default:
        break;
    }
    throw FileError(path + ": unsupported file type");
}

// Only the TIFF reader gets `into` itself. Other formats go through readRaster, and the assignment
// happens after it returns, so a failure there leaves `into` as it was. The name is tested first
// so that their content is checked just once.
void readRasterInto(const std::string& path, const ReadOptions& options, Raster& into)
{
    if (pictureFormatOfName(path) == Format::Tiff && checkedFormat(path) == Format::Tiff)
        readTiffFileInto(path, options.page, options.sample, into);
    else
        into = readRaster(path, options);
}

int pageCount(const std::string& path)
{
    return checkedFormat(path) == Format::Tiff ? tiffFilePageCount(path) : 1;
}

} // namespace isletrix
