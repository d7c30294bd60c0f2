/*
 * Writes the TIFF files the tests open, and builds the description texts that tell a reader how
 * the pages divide into channels, slices and frames. writeTiff stores each page as a directory of
 * its own through libtiff, with the description on the first; the two builders only return text to
 * pass to it. The caller has to supply as many pages as channels times slices times frames. The
 * sparse BigTIFF goes through the hand-written writer instead, with no pages held in memory.
 */
#include "stack_tiff.h"

#include "tests/hand_written_tiff.h"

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
        // Tags belong to one directory, so they are set again for each page, before its first
        // scanline.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(page.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(page.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(page.height));
        // Grey accounts for one sample only, so the rest are declared as extra: three samples give
        // two entries.
        if (!page.colour && page.samples > 1) {
            const std::vector<std::uint16_t> extra(std::size_t(page.samples - 1), EXTRASAMPLE_UNSPECIFIED);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(extra.size()), extra.data());
        }
        if (i == 0 && !description.empty())
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
        // Bytes in a row of 8-bit interleaved samples: 40 pixels of 3 samples make 120, so row 2
        // starts at byte 240. The page's data must hold this times the height.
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
    // One block covers all planes from the first directory on, channel running fastest: with 2
    // channels and 3 slices, channel 1 of slice 2 is page 1 + 2 * 2 = 5.
    xml += "<TiffData IFD=\"0\" PlaneCount=\"" + std::to_string(channels * slices * frames) + "\"/>";
    return xml + "</Pixels></Image></OME>";
}

void writeSparseBigTiff(const std::string& path, std::uint64_t width, std::uint64_t height)
{
    constexpr std::uint32_t Tile = 1024;
    writeTiledBigTiffByHand(path, width, height, Tile,
                            [](std::uint64_t) { return std::vector<std::uint8_t>(Tile * Tile, 0); }, true);
    // Opening the file again turns one that was never created into the same exception writeTiff
    // throws.
    if (!std::ifstream(path))
        throw std::runtime_error("cannot write " + path);
}
