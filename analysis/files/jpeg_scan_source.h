#pragma once

// A libjpeg data source over bytes in memory that can put a run of zero
// bytes after each scan's coded data, just before the marker that ends it.
//
// Why: the arithmetic decoder, when it reaches a marker, quietly goes on
// decoding zeros, because an encoder may leave off the zero bytes at the end
// of a scan. A scan cut short is then decoded to the end from zeros without
// a warning. With a run of real zeros in front of the marker, a whole scan
// never reaches the marker unless it needed more zeros than any encoder
// leaves off; one that does was cut short. (Zeros the decoder does not use
// are skipped before the marker.) The source warns JWRN_HIT_MARKER when a
// scan asks for more than the run, as the Huffman decoder does when its data
// runs out.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace isletrix::files {

// RST0 to RST7, which end the restart intervals inside a scan's data.
constexpr bool isRestartMarker(int code) { return code >= 0xD0 && code <= 0xD7; }

// Where each scan's coded data ends: the offset of the marker after it
// (fill bytes included). A walk over the marker segments; it stops quietly
// where the bytes stop making sense.
std::vector<std::size_t> scanDataEnds(std::span<const std::uint8_t> bytes);

class ScanEndSource {
public:
    explicit ScanEndSource(std::span<const std::uint8_t> bytes);
    ScanEndSource(const ScanEndSource&) = delete;
    ScanEndSource& operator=(const ScanEndSource&) = delete;

    // Becomes cinfo's source (after jpeg_create_decompress); it must
    // outlive the decoding.
    void install(j_decompress_ptr cinfo) noexcept;

    // How many zeros to put in front of a scan-ending marker, asked when the
    // scan being decoded reaches it (none while unset). Set after the header
    // is read, before the first scan's data.
    using ZeroRun = std::size_t (*)(j_decompress_ptr cinfo) noexcept;
    void setZeroRun(ZeroRun zeros) noexcept { zeroRun_ = zeros; }

private:
    struct Manager {
        jpeg_source_mgr pub; // first: libjpeg's pointer to it is ours
        ScanEndSource* self;
    };

    static ScanEndSource& of(j_decompress_ptr cinfo) { return *reinterpret_cast<Manager*>(cinfo->src)->self; }
    static void initSource(j_decompress_ptr) {}
    static boolean fillBuffer(j_decompress_ptr cinfo);
    static void skipData(j_decompress_ptr cinfo, long count);
    static void termSource(j_decompress_ptr) {}

    Manager manager_{};
    std::span<const std::uint8_t> bytes_;
    std::vector<std::size_t> scanEnds_;
    std::size_t next_ = 0;    // next byte of the file to serve
    std::size_t nextEnd_ = 0; // index into scanEnds_
    ZeroRun zeroRun_ = nullptr;
    bool zerosStarted_ = false; // the run before scanEnds_[nextEnd_] began
    std::size_t zerosLeft_ = 0;
    bool zerosServed_ = false; // some of that run went out
};

} // namespace isletrix::files
