#include "cell_search.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/fill_colors.h"
#include "analysis/measure/intensity_plane.h"
#include "analysis/measure/measure_cells.h"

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

} // namespace

CellSearch::CellSearch(SeedSource seeds) : seeds_(std::move(seeds)) {}

CellSearch::CellSearch() : CellSearch(&FillColorSource::clockSeed) {}

SearchOutcome CellSearch::run(PictureDocument& document, const SearchHooks& hooks)
{
    // The display area always has the size of what it shows: the picture
    // as opened or the last count's snapshot, not the file as it is now.
    const Picture& display = document.display();
    if (!CountsAnySize_ && exceedsAreaLimit(display.width(), display.height()))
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
