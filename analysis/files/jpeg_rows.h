#pragma once

// libjpeg over JPEG bytes in memory, handing out rows of 8-bit grey or RGB.
// The whole-picture reader and the region reader both decode through it.
// Nothing is printed; warnings that mean pixels were lost or made up fail
// the decoding, and failures are kept as a reason for the caller's message.

#include "analysis/raster.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace isletrix::files {

struct JpegJob;

class JpegRows {
public:
    // Reads the header and picks the output colours; FileError "NAME:
    // reason" when it cannot. The bytes must outlive the decoder.
    JpegRows(std::span<const std::uint8_t> bytes, const std::string& name);
    ~JpegRows();
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    std::uint32_t width() const;
    std::uint32_t height() const;
    SampleKind kind() const;
    int channels() const { return kind() == SampleKind::Rgb ? 3 : 1; }
    bool arithmetic() const; // arithmetic coding: no floor on bits per pixel
    int bandRows() const;    // how many rows libjpeg likes to hand out at once

    // Starts decoding. False on failure.
    bool start();
    // Up to `count` next rows (at most 16) of bytes into rows[]; how many
    // came in `got`. False on failure.
    bool readRows(std::uint8_t** rows, unsigned count, unsigned& got);
    // Reads what follows the last row. False on failure.
    bool finish();
    unsigned nextRow() const;

    // Why the last call failed: "truncated JPEG file", "broken JPEG file
    // (...)", or what is not supported.
    std::string reason() const;

private:
    std::unique_ptr<JpegJob> job_;
};

} // namespace isletrix::files
