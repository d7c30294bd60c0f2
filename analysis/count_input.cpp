#include "analysis/count_input.h"

#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace isletrix {

namespace {

bool isBmpName(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".bmp";
}

} // namespace

Picture readCountInput(const std::string& path, int page, const std::optional<ThresholdRule>& threshold)
{
    if (!threshold)
        return isBmpName(path) ? readBmpFile(path) : toPicture(readRaster(path, ReadOptions{page}));
    const Raster samples = readRaster(path, ReadOptions{page});
    return thresholdPicture(samples, *threshold, thresholdLevel(samples, *threshold));
}

} // namespace isletrix
