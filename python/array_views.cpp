/*
 * Converts strided numpy memory into the pictures and rasters that the count works on. Bool views
 * go through boolPicture, which differs for masks and lines just in which colour a set byte gets,
 * and numeric views go through readSamples, which widens samples to 16 bits. Both paths split
 * their rows in two halves, and both have a faster loop for tightly packed rows.
 */
#include "array_views.h"

#include "analysis/count/row_halves.h"

#include <cstdint>
#include <cstring>

namespace isletrix::python {

namespace {

// A row of a bool view as colours: `on` where the byte is non-zero.
void boolRow(const StridedView& view, int y, Color on, Color off, Color* out)
{
    const unsigned char* in = view.data + std::ptrdiff_t(y) * view.rowStride;
    if (view.columnStride == 1) {
        // The common C-ordered row: a loop the compiler vectorises.
        for (int x = 0; x < view.width; ++x)
            out[x] = in[x] != 0 ? on : off;
        return;
    }
    for (int x = 0; x < view.width; ++x)
        out[x] = in[std::ptrdiff_t(x) * view.columnStride] != 0 ? on : off;
}

Picture boolPicture(const StridedView& view, Color on, Color off)
{
    Picture picture(view.width, view.height, off);
    // Big arrays are read by two threads, as the count's own row passes are.
    forRowHalves(picture.area(), view.height, view.height / 2, [&](int top, int bottom) {
        // Each half writes its own rows and reads the shared view, so the two need no locking.
        for (int y = top; y < bottom; ++y)
            boolRow(view, y, on, off, picture.row(y));
    });
    return picture;
}

template <class Sample>
void readSamples(const StridedView& view, Raster& raster, int top, int bottom)
{
    // Rows whose samples lie side by side, as in C order: a plain widening
    // loop the compiler vectorises.
    const std::size_t rowSamples = std::size_t(view.width) * std::size_t(view.channels);
    // Tells whether a row's samples follow each other without gaps: for RGB uint16 the column
    // stride must be 2 * 3 = 6 and the channel stride 2. With one channel the channel stride is
    // not looked at, as it may be left at 0. The row stride does not matter, since each row's
    // start is computed afresh.
    const bool packed = view.columnStride == std::ptrdiff_t(sizeof(Sample)) * view.channels
                        && (view.channels == 1 || view.channelStride == std::ptrdiff_t(sizeof(Sample)));
    for (int y = top; y < bottom; ++y) {
        const unsigned char* in = view.data + std::ptrdiff_t(y) * view.rowStride;
        std::uint16_t* out = raster.row(y);
        if (packed) {
            for (std::size_t i = 0; i < rowSamples; ++i) {
                Sample sample;
                // Copied bytewise because an array's data need not be aligned for uint16, and
                // reading it through a cast pointer would then be undefined.
                std::memcpy(&sample, in + i * sizeof(Sample), sizeof sample);
                out[i] = sample;
            }
            continue;
        }
        for (int x = 0; x < view.width; ++x) {
            const unsigned char* pixel = in + std::ptrdiff_t(x) * view.columnStride;
            for (int c = 0; c < view.channels; ++c) {
                Sample sample;
                std::memcpy(&sample, pixel + std::ptrdiff_t(c) * view.channelStride, sizeof sample);
                *out++ = sample;
            }
        }
    }
}

} // namespace

Picture maskPicture(const StridedView& mask)
{
    return boolPicture(mask, White, Black);
}

Picture linesPicture(const StridedView& lines)
{
    return boolPicture(lines, Black, White);
}

Raster samplesRaster(const StridedView& samples, int bytesPerSample)
{
    Raster raster;
    raster.width = samples.width;
    raster.height = samples.height;
    raster.kind = samples.channels == 3 ? SampleKind::Rgb : SampleKind::Grey;
    raster.bits = bytesPerSample * 8;
    // Sized before the halves start, as they write straight into its rows.
    raster.samples.resize(raster.area() * std::size_t(samples.channels));
    forRowHalves(raster.area(), raster.height, raster.height / 2, [&](int top, int bottom) {
        // Any size other than 1 is read as 16 bits, so callers must pass 1 or 2.
        if (bytesPerSample == 1)
            readSamples<std::uint8_t>(samples, raster, top, bottom);
        else
            readSamples<std::uint16_t>(samples, raster, top, bottom);
    });
    return raster;
}

} // namespace isletrix::python
