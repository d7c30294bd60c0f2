#include "analysis/files/jpeg_rows.h"

#include "analysis/files/file_error.h"
#include "analysis/files/jpeg_scan_source.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>

namespace isletrix::files {

namespace {

// A progressive file can ask for scan after scan over the whole picture;
// real files have a few dozen at most.
constexpr int MaxScans = 1000;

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

} // namespace

// Everything the setjmp'd calls touch lives here, outside their frames, so
// that a longjmp out of libjpeg skips no C++ object.
struct JpegJob {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    std::unique_ptr<ScanEndSource> source;
    bool created = false;
    const char* refusal = nullptr; // what is not supported
    int code = 0;                  // libjpeg's message code of the failure
    char message[JMSG_LENGTH_MAX] = {};

    // Here rather than in JpegRows: a header that cannot be read leaves the
    // constructor by an exception, and no destructor of JpegRows runs then.
    ~JpegJob()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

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
    const bool dueRestart = isRestartMarker(marker) && d->restart_interval != 0;
    if (d->arith_code && marker != 0 && !dueRestart && d->input_iMCU_row < d->total_iMCU_rows) {
        job->code = JWRN_HIT_MARKER;
        std::longjmp(job->jump, 1);
    }
}

// The libjpeg calls: no locals at all, so longjmp back here is safe. Each
// returns 1 when it went through.

int readHeader(JpegJob* job)
{
    job->cinfo.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = onErrorExit;
    job->errors.emit_message = onMessage;
    job->errors.output_message = onOutput;
    if (setjmp(job->jump))
        return 0;
    jpeg_create_decompress(&job->cinfo);
    job->created = true;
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
        job->refusal = "CMYK JPEG files are not supported";
        return 0;
    case JCS_YCCK:
        job->refusal = "YCCK (CMYK) JPEG files are not supported";
        return 0;
    default:
        job->refusal = "JPEG files with this colour space are not supported";
        return 0;
    }
    jpeg_calc_output_dimensions(&job->cinfo);
    return 1;
}

int startJpeg(JpegJob* job)
{
    if (setjmp(job->jump))
        return 0;
    const int channels = job->cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    const JDIMENSION width = job->cinfo.output_width;
    const JDIMENSION height = job->cinfo.output_height;
    jpeg_start_decompress(&job->cinfo);
    if (job->cinfo.output_components != channels || job->cinfo.output_width != width
        || job->cinfo.output_height != height) {
        job->refusal = "unexpected JPEG output layout";
        return 0;
    }
    return 1;
}

int readJpegRows(JpegJob* job, JSAMPROW* rows, unsigned count, unsigned* got)
{
    if (setjmp(job->jump))
        return 0;
    *got = jpeg_read_scanlines(&job->cinfo, rows, count);
    return 1;
}

int finishJpeg(JpegJob* job)
{
    if (setjmp(job->jump))
        return 0;
    jpeg_finish_decompress(&job->cinfo);
    return 1;
}

} // namespace

JpegRows::JpegRows(std::span<const std::uint8_t> bytes, const std::string& name) : job_(std::make_unique<JpegJob>())
{
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        throw FileError(name + ": not a JPEG file");
    // libjpeg would skip stray bytes here with a warning; a warning is a
    // refusal, and the file is a JPEG file, only a broken one.
    if (bytes.size() < 3 || bytes[2] != 0xFF)
        throw FileError(name + ": broken JPEG file (no marker after the start of image)");
    job_->source = std::make_unique<ScanEndSource>(bytes);
    if (!readHeader(job_.get()))
        throw FileError(name + ": " + reason());
}

JpegRows::~JpegRows() = default;

std::uint32_t JpegRows::width() const { return job_->cinfo.output_width; }
std::uint32_t JpegRows::height() const { return job_->cinfo.output_height; }

SampleKind JpegRows::kind() const
{
    return job_->cinfo.out_color_space == JCS_GRAYSCALE ? SampleKind::Grey : SampleKind::Rgb;
}

bool JpegRows::arithmetic() const { return job_->cinfo.arith_code; }

int JpegRows::bandRows() const { return std::clamp(job_->cinfo.rec_outbuf_height, 1, 16); }

bool JpegRows::start() { return startJpeg(job_.get()) == 1; }

bool JpegRows::readRows(std::uint8_t** rows, unsigned count, unsigned& got)
{
    got = 0;
    return readJpegRows(job_.get(), rows, count, &got) == 1;
}

bool JpegRows::finish() { return finishJpeg(job_.get()) == 1; }

unsigned JpegRows::nextRow() const { return job_->cinfo.output_scanline; }

std::string JpegRows::reason() const
{
    const JpegJob& job = *job_;
    if (job.refusal)
        return job.refusal;
    if (job.code == JERR_BAD_PRECISION)
        return "JPEG files with " + std::to_string(job.cinfo.data_precision)
            + "-bit samples are not supported (only 8-bit)";
    if (job.code == JWRN_JPEG_EOF || job.code == JERR_INPUT_EOF || job.code == JWRN_HIT_MARKER)
        return "truncated JPEG file";
    return std::string("broken JPEG file (") + job.message + ")";
}

} // namespace isletrix::files
