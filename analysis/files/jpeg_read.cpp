#include "analysis/files/file_access.h"
#include "analysis/files/jpeg_scan_source.h"
#include "analysis/files/picture_files.h"
#include "analysis/files/raster_fill.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <memory>
#include <new>

namespace isletrix {
namespace {

using namespace files;

constexpr std::uint64_t MaxJpegFileBytes = std::uint64_t(1) << 32;

// A progressive file can ask for scan after scan over the whole picture;
// real files have a few dozen at most.
constexpr int MaxScans = 1000;

// Huffman coding spends at least one bit on every 8 x 8 block of the most
// finely sampled component, so a file of n bytes holds at most 512 n pixels.
// Arithmetic coding has no such floor.
constexpr std::uint64_t MaxPixelsPerByte = 512;

// Zero bytes an arithmetic-coded scan may take past its data. Encoders leave
// off the zeros at the end of a scan: pictures written by libjpeg with a flat
// part at the end take at most 39 of them, even at 16384 x 16384, while a
// scan cut short takes thousands. A scan refining the DC values spends one
// bit per block at even odds, so its end may be that many zeros more.
constexpr std::size_t ArithmeticZeroRun = 256;

std::size_t arithmeticZeroRun(j_decompress_ptr d) noexcept
{
    std::size_t zeros = ArithmeticZeroRun;
    if (d->Ss == 0 && d->Ah != 0)
        for (int i = 0; i < d->comps_in_scan; ++i)
            zeros += std::size_t(d->cur_comp_info[i]->width_in_blocks) * d->cur_comp_info[i]->height_in_blocks / 8 + 1;
    return zeros;
}

// Everything the setjmp'd decoder touches lives here, outside its frame, so
// that a longjmp out of libjpeg skips no C++ object.
struct JpegJob {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    std::size_t size = 0;
    files::ScanEndSource* source = nullptr;
    const std::string* name = nullptr;
    Raster* raster = nullptr;
    std::vector<std::uint8_t>* bytes = nullptr; // a band of decoded rows
    std::string* refusal = nullptr;
    int code = 0; // libjpeg's message code of the failure
    char message[JMSG_LENGTH_MAX] = {};
};

JpegJob* jobOf(j_common_ptr cinfo)
{
    return reinterpret_cast<JpegJob*>(reinterpret_cast<char*>(cinfo) - offsetof(JpegJob, cinfo));
}

[[noreturn]] void fail(j_common_ptr cinfo)
{
    JpegJob* job = jobOf(cinfo);
    job->code = cinfo->err->msg_code;
    cinfo->err->format_message(cinfo, job->message);
    std::longjmp(job->jump, 1);
}

void onErrorExit(j_common_ptr cinfo) { fail(cinfo); }

// Warnings that mean pixels were lost or made up fail the read; the rest
// (and trace messages) are dropped.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_TOO_MUCH_DATA:
        fail(cinfo);
    default:
        return;
    }
}

void onOutput(j_common_ptr) {}

// Called before each row of MCUs is decoded.
void onProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    JpegJob* job = jobOf(cinfo);
    if (d->input_scan_number > MaxScans) {
        std::snprintf(job->message, sizeof job->message, "more than %d scans", MaxScans);
        std::longjmp(job->jump, 1);
    }
    // With the zeros in front of each scan's end, a whole scan never reaches
    // a marker before its last row; the arithmetic decoder has reached one
    // inside the data (a restart where none is due, say) and would make up
    // every row after it from zeros, saying nothing.
    const int marker = d->unread_marker;
    const bool dueRestart = files::isRestartMarker(marker) && d->restart_interval != 0;
    if (d->arith_code && marker != 0 && !dueRestart && d->input_iMCU_row < d->total_iMCU_rows) {
        job->code = JWRN_HIT_MARKER;
        std::longjmp(job->jump, 1);
    }
}

// Sizes the raster and the band; false (with job->refusal set) when it
// cannot. Never throws: it runs between setjmp and libjpeg.
bool prepare(JpegJob* job) noexcept
{
    const jpeg_decompress_struct& c = job->cinfo;
    try {
        if (const char* why = sizeProblem(c.image_width, c.image_height)) {
            *job->refusal = "picture too large or empty (" + sizeText(c.image_width, c.image_height) + " pixels, " + why + ")";
            return false;
        }
        if (!c.arith_code && std::uint64_t(c.image_width) * c.image_height > MaxPixelsPerByte * job->size) {
            *job->refusal = "truncated JPEG file (too little data for " + sizeText(c.image_width, c.image_height) + " pixels)";
            return false;
        }
        shapeRaster(*job->raster, c.image_width, c.image_height,
                    c.out_color_space == JCS_GRAYSCALE ? SampleKind::Grey : SampleKind::Rgb, 8, *job->name,
                    NewSamples::AsRowsArrive);
        job->bytes->resize(std::size_t(c.image_width) * std::size_t(job->raster->channels())
                           * std::size_t(std::max(c.rec_outbuf_height, 1)));
        return true;
    } catch (const std::bad_alloc&) {
        *job->refusal = "not enough memory for " + sizeText(c.image_width, c.image_height) + " pixels";
    } catch (...) {
        *job->refusal = "cannot decode";
    }
    return false;
}

// The libjpeg part: no locals at all, so longjmp back here is safe.
// Returns 1 when the picture decoded.
int runJpeg(JpegJob* job)
{
    job->cinfo.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = onErrorExit;
    job->errors.emit_message = onMessage;
    job->errors.output_message = onOutput;
    if (setjmp(job->jump)) {
        jpeg_destroy_decompress(&job->cinfo);
        return 0;
    }
    jpeg_create_decompress(&job->cinfo);
    job->progress.progress_monitor = onProgress;
    job->cinfo.progress = &job->progress;
    job->source->install(&job->cinfo);
    jpeg_read_header(&job->cinfo, TRUE);
    if (job->cinfo.arith_code)
        job->source->setZeroRun(arithmeticZeroRun);
    switch (job->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        job->cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        job->cinfo.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
        *job->refusal = "CMYK JPEG files are not supported";
        jpeg_destroy_decompress(&job->cinfo);
        return 0;
    case JCS_YCCK:
        *job->refusal = "YCCK (CMYK) JPEG files are not supported";
        jpeg_destroy_decompress(&job->cinfo);
        return 0;
    default:
        *job->refusal = "JPEG files with this colour space are not supported";
        jpeg_destroy_decompress(&job->cinfo);
        return 0;
    }
    jpeg_calc_output_dimensions(&job->cinfo);
    if (!prepare(job)) {
        jpeg_destroy_decompress(&job->cinfo);
        return 0;
    }
    jpeg_start_decompress(&job->cinfo);
    if (job->cinfo.output_components != job->raster->channels()
        || job->cinfo.output_width != unsigned(job->raster->width)
        || job->cinfo.output_height != unsigned(job->raster->height)) {
        *job->refusal = "unexpected JPEG output layout";
        jpeg_destroy_decompress(&job->cinfo);
        return 0;
    }
    // A band of rows at a time (libjpeg's preferred count), widened into
    // the raster.
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        JSAMPROW band[16];
        const std::size_t rowSamples = std::size_t(job->raster->width) * std::size_t(job->raster->channels());
        const unsigned first = job->cinfo.output_scanline;
        const unsigned count = std::min<unsigned>(
            std::min(std::max(job->cinfo.rec_outbuf_height, 1), 16), job->cinfo.output_height - first);
        for (unsigned i = 0; i < count; ++i)
            band[i] = job->bytes->data() + rowSamples * i;
        const unsigned got = jpeg_read_scanlines(&job->cinfo, band, count);
        rowsArrive(*job->raster, first + got);
        for (unsigned i = 0; i < got; ++i)
            widenBytes(band[i], job->raster->row(int(first + i)), rowSamples);
    }
    jpeg_finish_decompress(&job->cinfo);
    jpeg_destroy_decompress(&job->cinfo);
    return 1;
}

} // namespace

Raster decodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name)
{
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        throw FileError(name + ": not a JPEG file");
    // libjpeg would skip stray bytes here with a warning; a warning is a
    // refusal, and the file is a JPEG file, only a broken one.
    if (bytes.size() < 3 || bytes[2] != 0xFF)
        throw FileError(name + ": broken JPEG file (no marker after the start of image)");
    Raster raster;
    std::vector<std::uint8_t> band;
    std::string refusal;
    auto job = std::make_unique<JpegJob>();
    files::ScanEndSource source(bytes);
    job->size = bytes.size();
    job->source = &source;
    job->name = &name;
    job->raster = &raster;
    job->bytes = &band;
    job->refusal = &refusal;
    if (!runJpeg(job.get())) {
        if (!refusal.empty())
            throw FileError(name + ": " + refusal);
        if (job->code == JERR_BAD_PRECISION)
            throw FileError(name + ": JPEG files with " + std::to_string(job->cinfo.data_precision)
                            + "-bit samples are not supported (only 8-bit)");
        if (job->code == JWRN_JPEG_EOF || job->code == JERR_INPUT_EOF || job->code == JWRN_HIT_MARKER)
            throw FileError(name + ": truncated JPEG file");
        throw FileError(name + ": broken JPEG file (" + job->message + ")");
    }
    return raster;
}

Raster readJpegFile(const std::string& path)
{
    const auto bytes = readWholeFile(path, MaxJpegFileBytes);
    return decodeJpeg(bytes, path);
}

} // namespace isletrix
