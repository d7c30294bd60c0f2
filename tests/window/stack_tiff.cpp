#include "stack_tiff.h"

#include <tiffio.h>

#include <fstream>
#include <stdexcept>

void writeTiff(const std::string& path, const std::vector<TiffPage>& pages, const std::string& description)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("cannot write " + path);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TiffPage& page = pages[i];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(page.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(page.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(page.height));
        if (!page.colour && page.samples > 1) {
            const std::vector<std::uint16_t> extra(std::size_t(page.samples - 1), EXTRASAMPLE_UNSPECIFIED);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(extra.size()), extra.data());
        }
        if (i == 0 && !description.empty())
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
        const std::size_t row = std::size_t(page.width) * std::size_t(page.samples);
        for (int y = 0; y < page.height; ++y)
            if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(page.data.data() + row * std::size_t(y)),
                                  std::uint32_t(y), 0) < 0)
                throw std::runtime_error("cannot write " + path);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

std::string imageJDescription(int channels, int slices, int frames)
{
    return "ImageJ=1.54f\nimages=" + std::to_string(channels * slices * frames) + "\nchannels="
           + std::to_string(channels) + "\nslices=" + std::to_string(slices) + "\nframes=" + std::to_string(frames)
           + "\nhyperstack=true\nmode=grayscale\nloop=false\n";
}

std::string omeDescription(int width, int height, int channels, int slices, int frames,
                           const std::vector<std::string>& channelNames)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\">"
                      "<Image ID=\"Image:0\"><Pixels ID=\"Pixels:0\" DimensionOrder=\"XYCZT\" Type=\"uint8\" SizeX=\""
        + std::to_string(width) + "\" SizeY=\"" + std::to_string(height) + "\" SizeC=\"" + std::to_string(channels)
        + "\" SizeZ=\"" + std::to_string(slices) + "\" SizeT=\"" + std::to_string(frames) + "\">";
    for (std::size_t c = 0; c < channelNames.size(); ++c)
        xml += "<Channel ID=\"Channel:0:" + std::to_string(c) + "\" Name=\"" + channelNames[c]
               + "\" SamplesPerPixel=\"1\"/>";
    xml += "<TiffData IFD=\"0\" PlaneCount=\"" + std::to_string(channels * slices * frames) + "\"/>";
    return xml + "</Pixels></Image></OME>";
}

void writeSparseBigTiff(const std::string& path, std::uint64_t width, std::uint64_t height)
{
    constexpr std::uint64_t tile = 1024;
    const std::uint64_t count = ((width + tile - 1) / tile) * ((height + tile - 1) / tile);
    std::string b("II+\0\x08\0\0\0", 8);
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(char(v >> (8 * i)));
    };
    put(16, 8);
    const std::uint64_t entries = 10;
    const std::uint64_t arrays = 16 + 8 + entries * 20 + 8;
    put(entries, 8);
    const auto entry = [&](int tag, int type, std::uint64_t n, std::uint64_t value) {
        put(std::uint64_t(tag), 2);
        put(std::uint64_t(type), 2);
        put(n, 8);
        put(value, 8);
    };
    constexpr int Short = 3, Long8 = 16;
    entry(TIFFTAG_IMAGEWIDTH, Long8, 1, width);
    entry(TIFFTAG_IMAGELENGTH, Long8, 1, height);
    entry(TIFFTAG_BITSPERSAMPLE, Short, 1, 8);
    entry(TIFFTAG_COMPRESSION, Short, 1, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, Short, 1, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_SAMPLESPERPIXEL, Short, 1, 1);
    entry(TIFFTAG_TILEWIDTH, Short, 1, tile);
    entry(TIFFTAG_TILELENGTH, Short, 1, tile);
    entry(TIFFTAG_TILEOFFSETS, Long8, count, arrays);
    entry(TIFFTAG_TILEBYTECOUNTS, Long8, count, arrays + 8 * count);
    put(0, 8);
    for (std::uint64_t i = 0; i < count; ++i)
        put(arrays + 16 * count, 8);
    for (std::uint64_t i = 0; i < count; ++i)
        put(tile * tile, 8);
    b.append(std::size_t(tile * tile), '\0');
    std::ofstream out(path, std::ios::binary);
    out.write(b.data(), std::streamsize(b.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}
