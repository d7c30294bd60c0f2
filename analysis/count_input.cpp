/*
 * Builds what a count starts from out of a file or of samples already in hand. The file readers
 * end in countSourceOf(), except for a plain BMP without a threshold, which is taken straight from
 * its own reader. There the samples go one of three ways: through a recipe, through a plain level,
 * or unchanged into a picture. Intensity and brightness are added only when asked for, and that
 * decides how long the samples must be kept.
 */
#include "analysis/count_input.h"

#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"
#include "analysis/recipe/prepared_plane.h"
#include "analysis/split/count_split.h"

namespace isletrix {

namespace {

// A given level within the range the rule reads: the samples', or a
// stain's 16 bits.
void checkLevel(const std::string& path, const Raster& samples, const ThresholdRule& threshold)
{
    // With 8 bits top is 255: a level of 255 passes and 256 throws. A rule without a level of its
    // own has nothing to check.
    const std::uint32_t top = (std::uint32_t(1) << preparedBits(samples, threshold)) - 1;
    if (threshold.level && *threshold.level > top)
        throw FileError(path + ": level " + std::to_string(*threshold.level) + " is outside the picture's range 0 to "
                        + std::to_string(top));
}

// The samples' cells and border under a plain threshold, with the level
// applied.
struct Thresholded {
    Picture picture;
    std::uint32_t level;
};
Thresholded thresholded(const Raster& samples, const ThresholdRule& threshold)
{
    // The level is worked out once and returned with the picture, so an automatic level is
    // reported exactly as it was applied.
    const std::uint32_t level = thresholdLevel(samples, threshold);
    return {thresholdPicture(samples, threshold, level), level};
}

bool readAsBmp(const std::string& path, int page)
{
    return pictureFormatOfName(path) == PictureFormat::Bmp && page == 0;
}

} // namespace

Picture readCountInput(const std::string& path, int page, const std::optional<ThresholdRule>& threshold)
{
    if (!threshold) {
        if (readAsBmp(path, page))
            return readBmpFile(path);
        return toPicture(readRaster(path, ReadOptions{page}));
    }
    return readCountSource(path, page, threshold, false).picture;
}

CountSource readCountSource(const std::string& path, int page, const std::optional<ThresholdRule>& threshold,
                            bool withIntensity, bool withBrightness)
{
    PlaneRequest request;
    request.page = page;
    return readCountSource(path, request, threshold, withIntensity, withBrightness);
}

CountSource readCountSource(const std::string& path, const PlaneRequest& plane,
                            const std::optional<ThresholdRule>& threshold, bool withIntensity, bool withBrightness)
{
    CountSource source;
    // An unset page counts as page 0 here. Any choice of channel, z or time needs the general
    // reader, which is also what fills in source.plane.
    if (!threshold && readAsBmp(path, plane.page.value_or(0)) && plane.channel.empty() && !plane.z && !plane.zMaximum
        && !plane.time) {
        source.picture = readBmpFile(path);
        if (withIntensity && !isBlackAndWhite(source.picture))
            source.intensity = std::make_shared<IntensityPlane>(intensityPlane(source.picture));
        return source;
    }
    PlaneRead read = readRequestedPlane(path, plane);
    source = countSourceOf(std::make_shared<const Raster>(std::move(read.raster)), path, threshold, withIntensity,
                           withBrightness);
    // Must come after the assignment from countSourceOf(), which replaces the whole source, its
    // plane included.
    source.plane = std::move(read.chosen);
    return source;
}

CountSource countSourceOf(std::shared_ptr<const Raster> samples, const std::string& path,
                          const std::optional<ThresholdRule>& threshold, bool withIntensity, bool withBrightness)
{
    CountSource source;
    if (threshold) {
        if (threshold->stain && samples->kind != SampleKind::Rgb)
            throw FileError(path + ": --stain needs a colour picture (this one is grey)");
        // Done before any separation or thresholding, and for recipes as well as plain levels.
        checkLevel(path, *samples, *threshold);
        // What a plain level applies to and the cells' intensities are
        // measured on: under a stain its amount, separated only when one of
        // them asks (a recipe separates it itself).
        std::optional<ReadSamples> read;
        // The first call does the separation and later ones return the kept result, so the level
        // and the intensities share one pass.
        const auto measured = [&]() -> const ReadSamples& {
            if (!read)
                read = stainSeparated(samples, *threshold);
            return *read;
        };
        if (threshold->recipe) {
            // Unless the brightness or intensities are read from them later,
            // the samples go with the recipe, which lets them go once the
            // picture is prepared.
            const bool samplesLater = withBrightness || withIntensity;
            RuledPicture ruled = [&] {
                try {
                    // Without samplesLater this empties `samples`. Below here it may be read only
                    // under withBrightness or withIntensity, directly or through measured(); a new
                    // use must be added to samplesLater too.
                    return applyCellRule(samplesLater ? samples : std::move(samples), *threshold);
                } catch (const DiameterUnknown& error) {
                    // Rethrown as a FileError so that the message names the picture.
                    throw FileError(path + ": " + error.what());
                }
            }();
            source.picture = std::move(ruled.picture);
            source.sizes = ruled.sizes;
            if (withBrightness)
                source.brightness =
                    std::make_shared<const SplitBrightness>(*samples, *threshold, *ruled.sizes);
        } else {
            // The rule returned with the samples is applied, not *threshold, as the two belong
            // together.
            Thresholded ruled = thresholded(*measured().samples, measured().rule);
            source.picture = std::move(ruled.picture);
            source.level = ruled.level;
        }
        if (withIntensity)
            source.intensity =
                std::make_shared<IntensityPlane>(intensityPlane(*measured().samples, measured().rule.intensity));
        return source;
    }
    source.picture = toPicture(*samples);
    // The test looks at the converted picture, while the intensity is measured on the samples
    // themselves.
    if (withIntensity && !isBlackAndWhite(source.picture))
        source.intensity = std::make_shared<IntensityPlane>(intensityPlane(*samples, Intensity::Luma));
    return source;
}

} // namespace isletrix
