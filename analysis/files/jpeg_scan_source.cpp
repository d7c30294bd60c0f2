#include "analysis/files/jpeg_scan_source.h"

#include <jerror.h>

#include <algorithm>

namespace isletrix::files {

namespace {

constexpr std::uint8_t MarkerSOS = 0xDA;
constexpr std::uint8_t MarkerEOI = 0xD9;

bool standsAlone(std::uint8_t code)
{
    return code == 0x01 || isRestartMarker(code) || code == 0xD8 || code == MarkerEOI; // TEM, RSTn, SOI, EOI
}

// Zeros the decoder reads when it has run past the file's end.
const JOCTET FakeEnd[2] = {0xFF, MarkerEOI};

// Served in pieces from here.
constexpr std::size_t ZeroChunk = 4096;
const JOCTET Zeros[ZeroChunk] = {};

} // namespace

std::vector<std::size_t> scanDataEnds(std::span<const std::uint8_t> b)
{
    std::vector<std::size_t> ends;
    std::size_t pos = 2; // after SOI
    while (pos + 1 < b.size()) {
        while (pos < b.size() && b[pos] != 0xFF)
            ++pos; // stray bytes, which libjpeg skips too
        while (pos + 1 < b.size() && b[pos + 1] == 0xFF)
            ++pos; // fill bytes
        if (pos + 1 >= b.size())
            break;
        const std::uint8_t code = b[pos + 1];
        pos += 2;
        if (code == MarkerEOI)
            break;
        if (standsAlone(code))
            continue;
        if (pos + 1 >= b.size())
            break;
        const std::size_t length = std::size_t(b[pos]) << 8 | b[pos + 1];
        if (length < 2)
            break;
        pos += length;
        if (code != MarkerSOS)
            continue;
        // Coded data: up to the first marker other than a stuffed zero or a
        // restart.
        while (pos + 1 < b.size()) {
            if (b[pos] == 0xFF && b[pos + 1] != 0x00 && !isRestartMarker(b[pos + 1]))
                break;
            pos += b[pos] == 0xFF ? 2 : 1;
        }
        if (pos + 1 >= b.size())
            break;
        ends.push_back(pos);
    }
    return ends;
}

ScanEndSource::ScanEndSource(std::span<const std::uint8_t> bytes) : bytes_(bytes), scanEnds_(scanDataEnds(bytes)) {}

void ScanEndSource::install(j_decompress_ptr cinfo) noexcept
{
    jpeg_source_mgr& m = manager_.pub;
    m.init_source = initSource;
    m.fill_input_buffer = fillBuffer;
    m.skip_input_data = skipData;
    m.resync_to_restart = jpeg_resync_to_restart;
    m.term_source = termSource;
    m.next_input_byte = nullptr;
    m.bytes_in_buffer = 0;
    manager_.self = this;
    cinfo->src = &m;
}

boolean ScanEndSource::fillBuffer(j_decompress_ptr cinfo)
{
    ScanEndSource* self = &of(cinfo);
    jpeg_source_mgr& m = self->manager_.pub;
    const bool atEnd = self->nextEnd_ < self->scanEnds_.size() && self->next_ == self->scanEnds_[self->nextEnd_];
    if (atEnd) {
        if (!self->zerosStarted_) {
            self->zerosStarted_ = true;
            self->zerosLeft_ = self->zeroRun_ ? self->zeroRun_(cinfo) : 0;
        }
        if (self->zerosLeft_ > 0) {
            m.next_input_byte = Zeros;
            m.bytes_in_buffer = std::min(ZeroChunk, self->zerosLeft_);
            self->zerosLeft_ -= m.bytes_in_buffer;
            self->zerosServed_ = true;
            return TRUE;
        }
        // Every zero went and the scan still has rows to decode: it would
        // reach the marker and make up the rest.
        if (self->zerosServed_ && cinfo->input_iMCU_row < cinfo->total_iMCU_rows)
            WARNMS(cinfo, JWRN_HIT_MARKER);
        self->zerosServed_ = false;
        ++self->nextEnd_;
        self->zerosStarted_ = false;
    }
    if (self->next_ >= self->bytes_.size()) {
        // Past the end: a fake end of image, as libjpeg's own sources do.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        m.next_input_byte = FakeEnd;
        m.bytes_in_buffer = 2;
        return TRUE;
    }
    const std::size_t stop =
        self->nextEnd_ < self->scanEnds_.size() ? self->scanEnds_[self->nextEnd_] : self->bytes_.size();
    m.next_input_byte = self->bytes_.data() + self->next_;
    m.bytes_in_buffer = stop - self->next_;
    self->next_ = stop;
    return TRUE;
}

void ScanEndSource::skipData(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr& m = *cinfo->src;
    while (count > 0) {
        if (m.bytes_in_buffer == 0)
            fillBuffer(cinfo);
        const std::size_t step = std::min<std::size_t>(std::size_t(count), m.bytes_in_buffer);
        m.next_input_byte += step;
        m.bytes_in_buffer -= step;
        count -= long(step);
    }
}

} // namespace isletrix::files
