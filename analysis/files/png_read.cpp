#include "analysis/files/file_access.h"
#include "analysis/files/picture_files.h"
#include "analysis/files/png_messages.h"
#include "analysis/files/raster_fill.h"

#include <png.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace isletrix {
namespace {

using namespace files;

// Deflate expands a byte to at most about 1032; a file with less data than
// that allows for its pixels is truncated, refused before allocating.
constexpr std::uint64_t MaxDeflateRatio = 1040;

constexpr std::uint64_t MaxPngFileBytes = std::uint64_t(1) << 33;

// Everything the setjmp'd decoder touches lives here, outside its frame, so
// that a longjmp out of libpng skips no C++ object.
struct PngJob {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    const std::string* name = nullptr;
    Raster* raster = nullptr;
    std::vector<std::uint8_t>* bytes = nullptr; // 8-bit rows before widening
    std::vector<png_bytep>* rows = nullptr;     // interlaced pictures only
    bool wide = false;       // 16-bit samples, read straight into the raster
    bool interlaced = false; // read whole, widened afterwards
    bool truncated = false;
    std::string* refusal = nullptr; // set by prepare() when it declines
    PngMessage message;
};

void onRead(png_structp png, png_bytep out, png_size_t count)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job->size - job->pos) {
        job->truncated = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, job->data + job->pos, count);
    job->pos += count;
}

// Sizes the raster and the row pointers for the picture in the header; false
// (with job->refusal set) when it cannot. Never throws: it runs between
// setjmp and libpng.
bool prepare(PngJob* job, png_uint_32 width, png_uint_32 height, int bitDepth, int colorType) noexcept
{
    try {
        const bool rgb = (colorType & PNG_COLOR_MASK_COLOR) != 0;
        const int channels = rgb ? 3 : 1;
        const int bits = colorType == PNG_COLOR_TYPE_PALETTE ? 8 : bitDepth;
        const int fileChannels = colorType == PNG_COLOR_TYPE_PALETTE ? 1 : channels + ((colorType & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
        if (const char* why = sizeProblem(width, height)) {
            *job->refusal = "picture too large or empty (" + sizeText(width, height) + " pixels, " + why + ")";
            return false;
        }
        const std::uint64_t raw = std::uint64_t(height) * (1 + (std::uint64_t(width) * fileChannels * bitDepth + 7) / 8);
        if (raw > std::uint64_t(job->size) * MaxDeflateRatio) {
            *job->refusal = "truncated PNG file (too little data for " + sizeText(width, height) + " pixels)";
            return false;
        }
        shapeRaster(*job->raster, width, height, rgb ? SampleKind::Rgb : SampleKind::Grey, bits, *job->name);
        job->wide = bits == 16;
        const std::size_t rowSamples = std::size_t(width) * std::size_t(channels);
        if (job->interlaced) {
            job->rows->resize(height);
            if (!job->wide)
                job->bytes->resize(rowSamples * height);
            for (png_uint_32 y = 0; y < height; ++y)
                (*job->rows)[y] = job->wide ? reinterpret_cast<png_bytep>(job->raster->row(int(y)))
                                            : job->bytes->data() + rowSamples * y;
        } else if (!job->wide) {
            job->bytes->resize(rowSamples);
        }
        return true;
    } catch (const std::bad_alloc&) {
        *job->refusal = "not enough memory for " + sizeText(width, height) + " pixels";
    } catch (...) {
        *job->refusal = "cannot decode";
    }
    return false;
}

// The libpng part: only trivial locals, so longjmp back here is safe.
// Returns 1 when the picture decoded.
int runPng(PngJob* job)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->message, keepPngError, dropPngWarning);
    if (!png) {
        std::snprintf(job->message.text, sizeof job->message.text, "out of memory");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job->message.text, sizeof job->message.text, "out of memory");
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, job, onRead);
    // Our own limit on area applies; libpng's on one side stays as a backstop.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    job->interlaced = interlace != PNG_INTERLACE_NONE;
    if (!prepare(job, width, height, bitDepth, colorType)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (bitDepth < 8)
        png_set_packing(png); // one byte per sample, value unchanged
    if (colorType & PNG_COLOR_MASK_ALPHA || colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_strip_alpha(png);
    if (bitDepth == 16 && std::endian::native == std::endian::little)
        png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t expected = std::size_t(width) * std::size_t(job->raster->channels()) * (job->wide ? 2 : 1);
    if (png_get_rowbytes(png, info) != expected)
        png_error(png, "unexpected row layout");
    if (job->interlaced) {
        png_read_image(png, job->rows->data());
    } else {
        // Row by row: 16-bit rows land in the raster, 8-bit ones go through
        // one row of bytes.
        for (png_uint_32 y = 0; y < height; ++y) {
            std::uint16_t* out = job->raster->row(int(y));
            if (job->wide) {
                png_read_row(png, reinterpret_cast<png_bytep>(out), nullptr);
            } else {
                png_read_row(png, job->bytes->data(), nullptr);
                widenBytes(job->bytes->data(), out, job->bytes->size());
            }
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
}

} // namespace

Raster decodePng(std::span<const std::uint8_t> bytes, const std::string& name)
{
    Raster raster;
    std::vector<std::uint8_t> narrow;
    std::vector<png_bytep> rows;
    std::string refusal;
    PngJob job;
    job.data = bytes.data();
    job.size = bytes.size();
    job.name = &name;
    job.raster = &raster;
    job.bytes = &narrow;
    job.rows = &rows;
    job.refusal = &refusal;
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        throw FileError(name + ": not a PNG file");
    if (!runPng(&job)) {
        if (!refusal.empty())
            throw FileError(name + ": " + refusal);
        if (job.truncated)
            throw FileError(name + ": truncated PNG file");
        throw FileError(name + ": broken PNG file (" + job.message.text + ")");
    }
    if (job.interlaced && !job.wide) {
        const std::size_t rowSamples = narrow.size() / std::size_t(raster.height);
        for (int y = 0; y < raster.height; ++y)
            widenBytes(narrow.data() + rowSamples * std::size_t(y), raster.row(y), rowSamples);
    }
    return raster;
}

Raster readPngFile(const std::string& path)
{
    const auto bytes = readWholeFile(path, MaxPngFileBytes);
    return decodePng(bytes, path);
}

} // namespace isletrix
