#pragma once

// Pictures too large to hold whole, saved a tile at a time as a tiled
// BigTIFF of 8-bit RGB, through FileSave's rules: the bytes go to a temporary
// file renamed over the target at commit(), so an old file stays whole until
// then and an abandoned save leaves nothing behind.

#include "analysis/color.h"
#include "analysis/files/file_save.h"

#include <cstdint>
#include <memory>
#include <string>

namespace isletrix {

class TiledTiffWriter {
public:
    // A width x height picture in square tiles of `tile` pixels a side (a
    // multiple of 16, as TIFF asks). Throws SaveError.
    TiledTiffWriter(const std::string& path, int width, int height, int tile);
    ~TiledTiffWriter();
    TiledTiffWriter(const TiledTiffWriter&) = delete;
    TiledTiffWriter& operator=(const TiledTiffWriter&) = delete;

    int tile() const;

    // The tile whose top left pixel is (x, y), both multiples of tile():
    // `pixels` holds its rows of 0x00BBGGRR colours, `stride` colours apart,
    // cut at the picture's right and bottom edges (only the part inside the
    // picture is read). Tiles may come in any order; each exactly once.
    // Honours requestSaveStop. Throws SaveError.
    void writeTile(int x, int y, const Color* pixels, std::size_t stride);

    // Every tile written: the file takes its name. Throws SaveError.
    void commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace isletrix
