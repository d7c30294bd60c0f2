#pragma once

// TIFF files written byte by byte, for pictures no library would write as
// cheaply: a giant picture whose tiles all share one stored tile.

#include <tiff.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// A BigTIFF of 8-bit grey in uncompressed tiles, its directory first: tile i
// holds tileBytes(i); the tiles may all share one stored tile.
inline void writeTiledBigTiffByHand(const std::string& path, std::uint64_t width, std::uint64_t height, std::uint32_t tile,
                             const std::function<std::vector<std::uint8_t>(std::uint64_t)>& tileBytes, bool shared)
{
    const std::uint64_t across = (width + tile - 1) / tile;
    const std::uint64_t count = across * ((height + tile - 1) / tile);
    std::vector<std::uint8_t> b;
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    b = {'I', 'I', 43, 0, 8, 0, 0, 0};
    put(16, 8);
    constexpr int Entries = 10;
    const std::uint64_t arrays = 16 + 8 + Entries * 20 + 8;
    const std::uint64_t data = arrays + 16 * count;
    put(Entries, 8);
    const auto entry = [&](int tag, int type, std::uint64_t n, std::uint64_t value) {
        put(std::uint64_t(tag), 2);
        put(std::uint64_t(type), 2);
        put(n, 8);
        put(value, 8);
    };
    constexpr int Short = 3, Long = 4, Long8 = 16;
    entry(TIFFTAG_IMAGEWIDTH, Long, 1, width);
    entry(TIFFTAG_IMAGELENGTH, Long, 1, height);
    entry(TIFFTAG_BITSPERSAMPLE, Short, 1, 8);
    entry(TIFFTAG_COMPRESSION, Short, 1, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, Short, 1, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_SAMPLESPERPIXEL, Short, 1, 1);
    entry(TIFFTAG_TILEWIDTH, Long, 1, tile);
    entry(TIFFTAG_TILELENGTH, Long, 1, tile);
    entry(TIFFTAG_TILEOFFSETS, Long8, count, arrays);
    entry(TIFFTAG_TILEBYTECOUNTS, Long8, count, arrays + 8 * count);
    put(0, 8);
    const std::uint64_t tileSize = std::uint64_t(tile) * tile;
    for (std::uint64_t i = 0; i < count; ++i)
        put(data + (shared ? 0 : i * tileSize), 8);
    for (std::uint64_t i = 0; i < count; ++i)
        put(tileSize, 8);
    for (std::uint64_t i = 0; i < (shared ? 1 : count); ++i) {
        const auto t = tileBytes(i);
        b.insert(b.end(), t.begin(), t.end());
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

