#include "analysis/files/file_save.h"
#include "analysis/files/picture_files.h"
#include "analysis/files/png_messages.h"

#include <png.h>

#include <bit>
#include <cstdio>
#include <new>

namespace isletrix {
namespace {

// Fast rather than small: the written pictures are mostly flat colour. On a
// 4096 x 4096 counted picture, level 1 with the Sub filter took 211 ms for
// 0.8 MB, against 245 ms for 1.75 MB with run-length deflate (OpenCV's
// default) and 193 ms for 1.1 MB without a filter.
constexpr int CompressionLevel = 1;

static_assert(std::endian::native == std::endian::little,
              "rows are handed to libpng as the bytes red, green, blue, unused of 0x00BBGGRR colours");

// Everything the setjmp'd encoder touches lives here, outside its frame.
struct PngSink {
    const Picture* picture = nullptr;
    std::vector<std::uint8_t>* bytes = nullptr;
    bool outOfMemory = false;
    PngMessage message;
};

bool append(PngSink* sink, const png_bytep data, png_size_t count) noexcept
{
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + count);
        return true;
    } catch (...) {
        sink->outOfMemory = true;
        return false;
    }
}

void onWrite(png_structp png, png_bytep data, png_size_t count)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (!append(sink, data, count))
        png_error(png, "out of memory");
}

void onFlush(png_structp) {}

// The libpng part: only trivial locals, so longjmp back here is safe.
int runEncode(PngSink* sink)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink->message, keepPngError, dropPngWarning);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    const Picture& pic = *sink->picture;
    png_set_write_fn(png, sink, onWrite, onFlush);
    png_set_compression_level(png, CompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(pic.width()), png_uint_32(pic.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Each colour's fourth byte is dropped by libpng: rows go in as they are.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < pic.height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pic.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

const char* problem(const Picture& picture)
{
    if (picture.isEmpty())
        return "nothing to write (empty picture)";
    return nullptr;
}

} // namespace

std::vector<std::uint8_t> encodePng(const Picture& picture)
{
    if (const char* why = problem(picture))
        throw FileError(std::string("cannot encode as PNG: ") + why);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(picture.area() / 4 + 1024);
    PngSink sink;
    sink.picture = &picture;
    sink.bytes = &bytes;
    if (!runEncode(&sink)) {
        if (sink.outOfMemory)
            throw std::bad_alloc();
        throw FileError(std::string("cannot encode as PNG: ") + sink.message.text);
    }
    return bytes;
}

void writePngFile(const Picture& picture, const std::string& path)
{
    if (const char* why = problem(picture))
        throw FileError(path + ": cannot write: " + why);
    // Encoded first: the file's size must be known to reserve its room.
    const std::vector<std::uint8_t> bytes = encodePng(picture);
    FileSave file(path, bytes.size());
    file.write(bytes);
    file.commit();
}

} // namespace isletrix
