/*
 * Drives libpng over PNG bytes in memory and turns its error jumps into false returns. The
 * constructor reads the header, start sets the conversions and fixes the row layout, and only then
 * may rows be read, with finish last. reason() explains a failure from truncated_ and message_,
 * which the callbacks fill in. The input is borrowed, so it must outlive the object.
 */
#include "analysis/files/png_rows.h"

#include "analysis/files/file_error.h"
#include "analysis/files/raster_fill.h"

#include <bit>
#include <cstring>

namespace isletrix::files {

// libpng jumps back to the setjmp in each of these on an error: they hold no
// C++ object of their own, so the jump skips no destructor.

void PngRows::onRead(png_structp png, png_bytep out, png_size_t count)
{
    auto* self = static_cast<PngRows*>(png_get_io_ptr(png));
    // Comparing with what is left avoids a sum that could wrap; pos_ never passes size_, so the
    // subtraction cannot. png_error does not return, so a short read copies nothing.
    if (count > self->size_ - self->pos_) {
        self->truncated_ = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, self->data_ + self->pos_, count);
    self->pos_ += count;
}

PngRows::PngRows(std::span<const std::uint8_t> bytes, const std::string& name)
    : data_(bytes.data()), size_(bytes.size())
{
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        throw FileError(name + ": not a PNG file");
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message_, keepPngError, dropPngWarning);
    if (png_)
        info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
        png_destroy_read_struct(&png_, nullptr, nullptr);
        throw FileError(name + ": broken PNG file (out of memory)");
    }
    // A constructor that throws never runs the destructor, so the libpng structs are released
    // here. message_ is a member, so the reason is still there afterwards.
    if (!readHeader()) {
        png_destroy_read_struct(&png_, &info_, nullptr);
        throw FileError(name + ": " + reason());
    }
}

bool PngRows::readHeader()
{
    if (setjmp(png_jmpbuf(png_)))
        return false;
    png_set_read_fn(png_, this, onRead);
    // The callers' own limits on area apply; libpng's on one side stays as
    // a backstop.
    png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    png_read_info(png_, info_);
    int interlace = 0;
    png_get_IHDR(png_, info_, &width_, &height_, &bitDepth_, &colorType_, &interlace, nullptr, nullptr);
    interlaced_ = interlace != PNG_INTERLACE_NONE;
    return true;
}

PngRows::~PngRows()
{
    png_destroy_read_struct(&png_, &info_, nullptr);
}

// Counts samples as stored, not as handed out: a palette pixel is one index, and RGB with alpha is
// 3 + 1 = 4.
int PngRows::fileChannels() const
{
    if (colorType_ == PNG_COLOR_TYPE_PALETTE)
        return 1;
    return channels() + ((colorType_ & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
}

bool PngRows::start()
{
    // Allocated before the setjmp, so bad_alloc leaves as an ordinary exception. Wide and
    // interlaced pictures are read straight into the caller's memory and need no row buffer.
    if (!wide() && !interlaced_)
        bytes_.resize(std::size_t(width_) * std::size_t(channels()));
    if (setjmp(png_jmpbuf(png_)))
        return false;
    if (colorType_ == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png_);
    if (bitDepth_ < 8)
        png_set_packing(png_); // one byte per sample, value unchanged
    // Expanding a palette also turns its transparency entries into an alpha channel, so palette
    // files are stripped although their colour type has no alpha bit.
    if (colorType_ & PNG_COLOR_MASK_ALPHA || colorType_ == PNG_COLOR_TYPE_PALETTE)
        png_set_strip_alpha(png_);
    // PNG stores 16-bit samples high byte first.
    if (bitDepth_ == 16 && std::endian::native == std::endian::little)
        png_set_swap(png_);
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    // Row buffers are sized from this product, so a longer row would overrun them. For 100 RGB
    // pixels it is 300 bytes, or 600 when wide.
    if (png_get_rowbytes(png_, info_) != std::size_t(width_) * std::size_t(channels()) * (wide() ? 2 : 1))
        png_error(png_, "unexpected row layout");
    return true;
}

bool PngRows::readRow(std::uint16_t* out)
{
    if (setjmp(png_jmpbuf(png_)))
        return false;
    // 16-bit rows land where they go; 8-bit ones go through a row of bytes.
    if (wide()) {
        png_read_row(png_, reinterpret_cast<png_bytep>(out), nullptr);
    } else {
        png_read_row(png_, bytes_.data(), nullptr);
        widenBytes(bytes_.data(), out, bytes_.size());
    }
    return true;
}

// Takes one pointer per picture row, each to a full row in the layout checked by start, and runs
// all the interlace passes.
bool PngRows::readImage(png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png_)))
        return false;
    png_read_image(png_, rows);
    return true;
}

bool PngRows::finish()
{
    if (setjmp(png_jmpbuf(png_)))
        return false;
    png_read_end(png_, nullptr);
    return true;
}

std::string PngRows::reason() const
{
    // Tested first, because message_ then holds only the bare word given by onRead.
    if (truncated_)
        return "truncated PNG file";
    return std::string("broken PNG file (") + message_.text + ")";
}

} // namespace isletrix::files
