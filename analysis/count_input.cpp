#include "analysis/count_input.h"

#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"

namespace isletrix {

Picture readCountInput(const std::string& path, int page, const std::optional<ThresholdRule>& threshold)
{
    if (!threshold) {
        if (pictureFormatOfName(path) == PictureFormat::Bmp && page == 0)
            return readBmpFile(path);
        return toPicture(readRaster(path, ReadOptions{page}));
    }
    const Raster samples = readRaster(path, ReadOptions{page});
    if (threshold->level && *threshold->level > samples.maxSample())
        throw FileError(path + ": level " + std::to_string(*threshold->level) + " is outside the picture's range 0 to "
                        + std::to_string(samples.maxSample()));
    return thresholdPicture(samples, *threshold, thresholdLevel(samples, *threshold));
}

} // namespace isletrix
