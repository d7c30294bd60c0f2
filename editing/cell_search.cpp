#include "cell_search.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/fill_colors.h"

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
    CellCount_ = 0;

    // The count always starts again from the file, never from the colours
    // of an earlier count; a threshold in force applies to what is read.
    WorkBitmap_ = readCountInput(document.PictureFileName(), document.Page(), document.threshold());
    prepareWorkPicture(WorkBitmap_, document.LinesBitmap());
    CellCount_ = scanCells(WorkBitmap_, colors, [&](std::int64_t cells, const ProgressView& view) {
        document.showSnapshot(view.picture());
        if (hooks.progress)
            hooks.progress(cells);
    });

    if (hooks.report)
        hooks.report(resultText(CellCount_));
    document.showSnapshot(WorkBitmap_);
    return SearchOutcome::Counted;
}

} // namespace isletrix
