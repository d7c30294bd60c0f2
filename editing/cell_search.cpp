#include "cell_search.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/file_error.h"
#include "analysis/fill_colors.h"
#include "analysis/measure/intensity_plane.h"
#include "analysis/measure/measure_cells.h"

#include <cstring>
#include <future>
#include <unordered_map>
#include <stdexcept>

namespace isletrix {

namespace {

// Switches the readout off for a count and back on however it ends, so an
// error does not leave the pointer readout and drawing dead.
class ReadoutPause {
public:
    explicit ReadoutPause(PictureDocument& document) : document_(document)
    {
        document_.setReadoutEnabled(false);
    }
    ~ReadoutPause() { document_.setReadoutEnabled(true); }
    ReadoutPause(const ReadoutPause&) = delete;
    ReadoutPause& operator=(const ReadoutPause&) = delete;

private:
    PictureDocument& document_;
};

// What the cells' intensity is under a threshold: its stain's amount, or
// its channel.
IntensityPlane thresholdIntensity(const std::shared_ptr<const Raster>& samples, const ThresholdRule& rule)
{
    const ReadSamples read = stainSeparated(samples, rule);
    return intensityPlane(*read.samples, read.rule.intensity);
}

bool sameSamples(const Raster& a, const Raster& b)
{
    return a.width == b.width && a.height == b.height && a.kind == b.kind && a.bits == b.bits
           && a.samples.size() == b.samples.size()
           && std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(std::uint16_t)) == 0;
}

// The work picture framed as the lines' frame does (w x h) with the
// black pixels of the lines the steps made from blank ones merged in: what
// prepareWorkPicture makes of the lines picture, without making it.
void mergeSteps(Picture& work, int width, int height, const LinesSteps& steps)
{
    frameWorkPicture(work, width, height);
    std::unordered_map<std::size_t, bool> black;
    for (const auto& step : steps)
        for (const LineChange& c : *step)
            black[std::size_t(c.y) * std::size_t(width) + std::size_t(c.x)] = c.after == Black;
    for (const auto& [at, line] : black)
        if (line)
            work.setPixel(int(at % std::size_t(width)), int(at / std::size_t(width)), Black);
}

// The picture counted under a threshold and what it is measured on. The
// file read again is most often the one opened: then what the window made
// of it already (its count base, or the preparation kept) serves.
struct Thresholded {
    Picture picture;
    std::optional<CellSizes> sizes;
    std::shared_ptr<const Raster> samples;
};
Thresholded readThresholded(const SearchRequest& request, Picture spare)
{
    const ThresholdRule& rule = *request.threshold;
    // A file unchanged since the samples were read is not read again.
    if (!request.samples || !request.stamp || fileStamp(request.path) != request.stamp) {
        auto read = std::make_shared<const Raster>(readRequestedPlane(request.path, request.plane).raster);
        if (!request.samples || !sameSamples(*read, *request.samples)) {
            CountSource source = countSourceOf(read, request.path, rule, false);
            return {std::move(source.picture), std::move(source.sizes), read};
        }
    }
    std::shared_ptr<const CountBase> base = request.base;
    if (!base) {
        try {
            base = std::make_shared<const CountBase>(makeCountBase(request.samples, rule, request.store.get()));
        } catch (const DiameterUnknown& error) {
            throw FileError(request.path + ": " + error.what());
        }
    }
    // Into the memory of the count before when it has the size.
    spare = base->picture;
    return {std::move(spare), base->sizes, request.samples};
}

} // namespace

bool CellSearch::refuses(const PictureDocument& document) const
{
    const Picture& display = document.display();
    return !document.threshold() && !CountsAnySize_ && exceedsAreaLimit(display.width(), display.height());
}

bool CellSearch::countsPlain(const PictureDocument& document) const
{
    const Picture& display = document.display();
    return !document.threshold() && !filter_.active() && !exceedsAreaLimit(display.width(), display.height());
}

SearchRequest CellSearch::request(const PictureDocument& document)
{
    SearchRequest request;
    request.path = document.PictureFileName();
    request.plane = document.plane();
    request.threshold = document.threshold();
    request.samples = document.samples();
    request.stamp = document.openedStamp();
    request.store = document.preparedStore();
    request.base = document.cachedCountBase();
    request.steps = document.linesSteps();
    request.width = document.LinesBitmap().width();
    request.height = document.LinesBitmap().height();
    request.filter = filter_;
    request.seed = seeds_();
    request.spare = std::move(WorkBitmap_);
    request.spareLabels = counted_.releaseLabels();
    forgetCount();
    return request;
}

SearchCount CellSearch::count(SearchRequest request, const std::function<void(const Picture&)>& unpainted)
{
    SearchCount result;
    FillColorSource colors(request.seed);
    // The intensity is made beside the picture's own preparing: on a big
    // micrograph it takes as long as the measuring.
    std::future<std::shared_ptr<const IntensityPlane>> measuredOn;
    if (request.threshold) {
        Thresholded read = readThresholded(request, std::move(request.spare));
        result.work = std::move(read.picture);
        result.sizes = std::move(read.sizes);
        // The samples as opened: measured on what the window keeps for them.
        std::shared_ptr<PreparedStore> store = read.samples == request.samples ? request.store : nullptr;
        measuredOn = std::async(std::launch::async, [samples = read.samples, rule = *request.threshold, store] {
            return store ? store->intensity(samples, rule)
                         : std::make_shared<const IntensityPlane>(thresholdIntensity(samples, rule));
        });
    } else {
        // As run() counts it, from the file as it stands.
        result.work = readCountSource(request.path, request.plane, std::nullopt, false).picture;
        if (!isBlackAndWhite(result.work))
            measuredOn = std::async(std::launch::async, [&] {
                return std::make_shared<const IntensityPlane>(request.samples
                                                                  ? intensityPlane(*request.samples, Intensity::Luma)
                                                                  : intensityPlane(result.work));
            });
    }
    Picture& work = result.work;
    mergeSteps(work, request.width, request.height, request.steps);
    // Read only until the painting begins.
    if (unpainted)
        unpainted(work);
    std::shared_ptr<const IntensityPlane> intensity = measuredOn.valid() ? measuredOn.get() : nullptr;
    // The file may have changed size since it was opened.
    if (intensity && (intensity->width != work.width() || intensity->height != work.height()))
        intensity.reset();
    result.labels = std::move(request.spareLabels);
    result.table = labelCells(work, result.labels, std::move(intensity));
    result.before = colors;
    if (scanCells(work, colors) != result.table.size())
        throw std::logic_error("the measured cells are not the counted ones");
    result.filter = request.filter;
    const CellFilter filter = isletrix::countFilter(request.filter, result.sizes);
    if (filter.active())
        paintFilteredCells(work, result.labels, result.table, filter, result.before);
    return result;
}

bool CellSearch::take(PictureDocument& document, SearchCount count)
{
    const CellFilter user = filter_;
    filter_ = count.filter;
    WorkBitmap_ = std::move(count.work);
    sizes_ = std::move(count.sizes);
    counted_ = CountedCells(std::move(count.table), std::move(count.labels), count.before);
    CellCount_ = counted_.kept(countFilter());
    document.showSnapshot(WorkBitmap_);
    shownVersion_ = document.displayVersion();
    // Set while the count ran: applied now.
    return user != filter_ && setFilter(document, user);
}

CellSearch::CellSearch(SeedSource seeds) : seeds_(std::move(seeds)) {}

CellSearch::CellSearch() : CellSearch(&FillColorSource::clockSeed) {}

SearchOutcome CellSearch::run(PictureDocument& document, const SearchHooks& hooks)
{
    // The display area always has the size of what it shows: the picture
    // as opened or the last count's snapshot, not the file as it is now.
    if (refuses(document))
        return SearchOutcome::TooBig;

    ReadoutPause pause(document);
    FillColorSource colors(seeds_());
    forgetCount();

    // The count always starts again from the file, never from the colours
    // of an earlier count, at the plane shown; a threshold in force applies
    // to what is read (a recipe as isletrix-count applies it).
    CountSource source = readCountSource(document.PictureFileName(), document.plane(), document.threshold(), false);
    WorkBitmap_ = std::move(source.picture);
    sizes_ = std::move(source.sizes);
    // Measured by the samples as stored (as isletrix-count measures them):
    // the threshold's stain amount or channel, else luma unless the picture
    // is pure black and white.
    std::shared_ptr<const IntensityPlane> intensity;
    if (document.threshold() && document.samples())
        intensity =
            std::make_shared<const IntensityPlane>(thresholdIntensity(document.samples(), *document.threshold()));
    else if (!isBlackAndWhite(WorkBitmap_))
        intensity = std::make_shared<const IntensityPlane>(
            document.samples() ? intensityPlane(*document.samples(), Intensity::Luma) : intensityPlane(WorkBitmap_));
    // The file may have changed size since it was opened.
    if (intensity && (intensity->width != WorkBitmap_.width() || intensity->height != WorkBitmap_.height()))
        intensity.reset();
    prepareWorkPicture(WorkBitmap_, document.LinesBitmap());

    std::vector<std::uint32_t> labels;
    CellTable table = labelCells(WorkBitmap_, labels, std::move(intensity));
    const FillColorSource before = colors;
    const std::int64_t found = scanCells(WorkBitmap_, colors, [&](std::int64_t cells, const ProgressView& view) {
        document.showSnapshot(view.picture());
        if (hooks.progress)
            hooks.progress(cells);
    });
    if (found != table.size())
        throw std::logic_error("the measured cells are not the counted ones");
    const CellFilter filter = countFilter();
    if (filter.active())
        paintFilteredCells(WorkBitmap_, labels, table, filter, before);
    counted_ = CountedCells(std::move(table), std::move(labels), before);
    CellCount_ = counted_.kept(filter);

    if (hooks.report)
        hooks.report(resultText(CellCount_));
    document.showSnapshot(WorkBitmap_);
    shownVersion_ = document.displayVersion();
    return SearchOutcome::Counted;
}

void CellSearch::forgetCount()
{
    CellCount_ = 0;
    counted_ = CountedCells();
    sizes_.reset();
}

CellFilter CellSearch::countFilter() const
{
    return isletrix::countFilter(filter_, sizes_);
}

bool CellSearch::setFilter(PictureDocument& document, const CellFilter& filter)
{
    filter_ = filter;
    if (counted_.empty())
        return false;
    const CellFilter inForce = countFilter();
    CellCount_ = counted_.kept(inForce);
    const std::vector<Color> colors = counted_.cellColors(inForce);
    const std::vector<std::uint32_t>& labels = counted_.labels();
    if (labels.size() == WorkBitmap_.area())
        paintLabelledCells(WorkBitmap_, labels, colors);
    if (shownVersion_ != document.displayVersion())
        return false;
    document.recolourCells(labels, colors);
    return true;
}

} // namespace isletrix
