/*
 * Serves regions of PNG and JPEG files by decoding rows from the top, without holding the decoded
 * picture. RowStreamReader keeps the number of the row the decoder gives next: it decodes and
 * drops rows down to the region, copies the region's columns, and builds a new decoder when asked
 * for a row already passed. The PNG and JPEG classes supply restart, nextRow and reason over
 * compressed bytes held for the reader's lifetime. Interlaced PNG files take another path and are
 * decoded whole into a HeldRegionReader.
 */
#include "analysis/files/file_access.h"
#include "analysis/files/jpeg_rows.h"
#include "analysis/files/png_rows.h"
#include "analysis/files/raster_fill.h"
#include "analysis/files/region_readers.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace isletrix::files {

namespace {

// As the whole-picture readers take: the compressed bytes are held, the
// picture is not.
constexpr std::uint64_t MaxPngFileBytes = std::uint64_t(1) << 33;
constexpr std::uint64_t MaxJpegFileBytes = std::uint64_t(1) << 32;

// A picture decoded from the top a row at a time: a region above the last
// row decoded starts the decoder again.
class RowStreamReader : public RegionReaderBase {
public:
    // After a successful read, next_ is y + rows, so a region starting there or lower carries on
    // without a restart. Two regions side by side in the same rows cost a restart for the second
    // one.
    void read(int x, int y, int cols, int rows, Raster& into) override
    {
        checkRegion(*this, x, y, cols, rows);
        // Done before the early return, so that an empty region still gives `into` its size and
        // kind.
        shapeRegion(*this, cols, rows, into);
        if (cols == 0 || rows == 0)
            return;
        const std::size_t channels = std::size_t(into.channels());
        // Full-width rows are decoded straight into the raster; narrower ones go through row_,
        // since the decoder can only give whole rows.
        const bool whole = x == 0 && cols == width_;
        try {
            // Needed for full-width regions too: the rows skipped above them are decoded into it.
            if (row_.size() < std::size_t(width_) * channels)
                row_.resize(std::size_t(width_) * channels);
        } catch (const std::bad_alloc&) {
            throw FileError(path_ + ": not enough memory for a row of " + std::to_string(width_) + " pixels");
        }
        // INT_MAX is above every row that can be asked for: a region with at least one row in the
        // picture has y < height <= INT_MAX. The test y < next_ then holds on the next read and
        // forces a restart.
        const auto failed = [&] {
            next_ = INT_MAX; // the decoder is spent: start again next time
            throw FileError(path_ + ": " + rowsText(y, rows) + " cannot be read (" + reason() + ")");
        };
        if (y < next_) {
            // Marked as spent before the attempt, because restart may throw instead of returning
            // false and leave no decoder behind.
            next_ = INT_MAX;
            if (!restart())
                failed();
            next_ = 0;
        }
        // Rows above the region must still be decoded to get past them: with next_ at 10 and y at
        // 50, 40 rows are dropped here.
        for (; next_ < y; ++next_)
            if (!nextRow(row_.data()))
                failed();
        for (int r = 0; r < rows; ++r, ++next_) {
            if (!nextRow(whole ? into.row(r) : row_.data()))
                failed();
            if (!whole) {
                const std::uint16_t* from = row_.data() + std::size_t(x) * channels;
                std::copy(from, from + std::size_t(cols) * channels, into.row(r));
            }
        }
    }

    bool randomAccess() const override { return false; }

protected:
    // A new decoder at the top row; false on failure.
    virtual bool restart() = 0;
    // The next row's width x channels samples; false on failure.
    virtual bool nextRow(std::uint16_t* out) = 0;
    // Why the last row failed.
    virtual std::string reason() const = 0;

    // The decoders read from this buffer, so it must neither change nor go away while one exists.
    // As a base member it is destroyed after the decoders that the derived classes own.
    std::vector<std::uint8_t> bytes_; // the file's, compressed

private:
    // Starts at 0 because the derived constructors have already started their decoder at the top
    // row.
    int next_ = 0; // the row the decoder gives next
    std::vector<std::uint16_t> row_;
};

class PngStreamReader final : public RowStreamReader {
public:
    PngStreamReader(const std::string& path, std::vector<std::uint8_t> bytes, std::unique_ptr<PngRows> png)
        : png_(std::move(png))
    {
        // `png` was built over this vector's storage. Moving the vector hands over that storage
        // without relocating it, so the decoder's pointer stays good; a copy would leave it
        // dangling.
        bytes_ = std::move(bytes);
        describe(path, int(png_->width()), int(png_->height()), png_->kind(), png_->bits());
        if (!png_->start())
            throw FileError(path + ": " + png_->reason());
    }

private:
    bool restart() override
    {
        // Frees the old decoder before the new one is built, so that two never exist at once.
        png_.reset();
        png_ = std::make_unique<PngRows>(bytes_, path_); // its header read once already
        return png_->start();
    }
    bool nextRow(std::uint16_t* out) override { return png_->readRow(out); }
    std::string reason() const override { return png_->reason(); }

    std::unique_ptr<PngRows> png_;
};

class JpegStreamReader final : public RowStreamReader {
public:
    JpegStreamReader(const std::string& path, std::vector<std::uint8_t> bytes)
    {
        bytes_ = std::move(bytes);
        jpeg_ = std::make_unique<JpegRows>(bytes_, path);
        if (const char* why = regionSizeProblem(jpeg_->width(), jpeg_->height()))
            throw FileError(path + ": picture too large or empty (" + sizeText(jpeg_->width(), jpeg_->height())
                            + " pixels, " + why + ")");
        describe(path, int(jpeg_->width()), int(jpeg_->height()), jpeg_->kind(), 8);
        // One row of 8-bit samples; its size is also the number of samples nextRow widens.
        narrow_.resize(std::size_t(width_) * std::size_t(jpeg_->channels()));
        if (!jpeg_->start())
            throw FileError(path + ": " + jpeg_->reason());
    }

private:
    bool restart() override
    {
        jpeg_.reset();
        jpeg_ = std::make_unique<JpegRows>(bytes_, path_); // its header read once already
        return jpeg_->start();
    }
    bool nextRow(std::uint16_t* out) override
    {
        std::uint8_t* row = narrow_.data();
        unsigned got = 0;
        // A call that succeeds but gives no row counts as a failure too; otherwise the previous
        // row's samples would be handed out again.
        if (!jpeg_->readRows(&row, 1, got) || got != 1)
            return false;
        widenBytes(row, out, narrow_.size());
        return true;
    }
    std::string reason() const override { return jpeg_->reason(); }

    std::unique_ptr<JpegRows> jpeg_;
    std::vector<std::uint8_t> narrow_;
};

} // namespace

std::unique_ptr<RegionReader> openPngRegionReader(const std::string& path)
{
    auto bytes = readWholeFile(path, MaxPngFileBytes);
    auto png = std::make_unique<PngRows>(bytes, path);
    // Only the sides are limited here, not the number of pixels: a streamed picture may exceed
    // MaxPicturePixels.
    if (const char* why = regionSizeProblem(png->width(), png->height()))
        throw FileError(path + ": picture too large or empty (" + sizeText(png->width(), png->height()) + " pixels, "
                        + why + ")");
    if (png->interlaced()) {
        // Its passes spread every row over the whole file: decoded whole,
        // when it may be.
        if (sizeProblem(png->width(), png->height()))
            throw FileError(path + ": interlaced PNG files of more than " + std::to_string(MaxPicturePixels)
                            + " pixels are not supported (" + sizeText(png->width(), png->height()) + " pixels)");
        // The header is all this decoder was needed for; decodePng reads the same bytes from the
        // start.
        png.reset();
        Raster whole = decodePng(bytes, path);
        return std::make_unique<HeldRegionReader>(path, std::move(whole));
    }
    return std::make_unique<PngStreamReader>(path, std::move(bytes), std::move(png));
}

std::unique_ptr<RegionReader> openJpegRegionReader(const std::string& path)
{
    return std::make_unique<JpegStreamReader>(path, readWholeFile(path, MaxJpegFileBytes));
}

} // namespace isletrix::files
