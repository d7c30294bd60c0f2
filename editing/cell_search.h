#pragma once

#include "counted_cells.h"
#include "live_count.h"
#include "picture_document.h"
#include "prepared_store.h"

#include "analysis/measure/cell_record.h"
#include "analysis/recipe/cell_rule.h"

#include "analysis/picture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace isletrix {

// What the window does while a count runs.
struct SearchHooks {
    // The display has just taken a progress snapshot: repaint it at once.
    std::function<void(std::int64_t cellCount)> progress;
    // Show the result text; returns once the user has closed the box. The
    // display still shows the last progress snapshot meanwhile.
    std::function<void(const std::string& text)> report;
};

enum class SearchOutcome {
    Counted,
    TooBig, // counted plain, the display is over AreaLimit and any size is not allowed: nothing was done
};

// What a count away from the window takes when it begins: the file and
// plane to read again, the threshold, the picture's samples as opened (and
// what was made of them already), the steps that made the lines, the
// filter and the colours' seed.
struct SearchRequest {
    std::string path;
    PlaneRequest plane;
    std::optional<ThresholdRule> threshold;
    std::shared_ptr<const Raster> samples;
    // The file's stamp when the samples were read.
    std::optional<FileStamp> stamp;
    std::shared_ptr<PreparedStore> store;
    // Made for these samples and threshold, when the window has it.
    std::shared_ptr<const CountBase> base;
    LinesSteps steps;
    int width = 0;
    int height = 0;
    CellFilter filter; // the user's
    std::uint64_t seed = 0;
    // Memory of the picture's size a count may paint into, and its labels.
    Picture spare;
    std::vector<std::uint32_t> spareLabels;
};

// Such a count's outcome, painted as run() paints it.
struct SearchCount {
    Picture work;
    CellTable table;
    std::vector<std::uint32_t> labels;
    FillColorSource before{0}; // the colours as they stood before the first cell
    std::optional<CellSizes> sizes;
    CellFilter filter; // the one it painted with (the user's as asked)
};

// The Search command: counts the cells of the opened file with the user's
// lines merged in, measures them, and leaves the coloured picture on the
// display. Cells the filter leaves out (under a recipe, also those its size
// filter leaves out) are not counted and show in DroppedGrey.
class CellSearch {
public:
    using SeedSource = std::function<std::uint64_t()>;
    explicit CellSearch(SeedSource seeds);
    CellSearch();

    // Rereads PictureFileName, so a file that cannot be read throws; the
    // readout is switched back on whenever the count ends.
    SearchOutcome run(PictureDocument& document, const SearchHooks& hooks);

    // Whether run() refuses the picture: counted plain (no threshold), over
    // AreaLimit, any size not allowed. Under a threshold any size counts.
    bool refuses(const PictureDocument& document) const;
    // Whether a count is the plain one of white cells, as the window has
    // always made it (run(), its box before the final snapshot): no
    // threshold, no filter, within AreaLimit.
    bool countsPlain(const PictureDocument& document) const;

    // A count away from the window, in three steps: what it takes (on the
    // interface thread), the count (on any thread; throws as run() does),
    // and its outcome taken in, shown on the display. Returns whether the
    // display was repainted since the count painted it (the filter changed
    // meanwhile).
    // `unpainted`, when given, is called with the picture about to be
    // counted (framed, lines merged, cells white).
    // request() hands the last count's memory to the next: the last count
    // is forgotten.
    SearchRequest request(const PictureDocument& document);
    static SearchCount count(SearchRequest request,
                             const std::function<void(const Picture&)>& unpainted = {});
    bool take(PictureDocument& document, SearchCount count);

    // Whether pictures over AreaLimit are counted too; off unless asked.
    bool CountsAnySize() const { return CountsAnySize_; }
    void setCountsAnySize(bool on) { CountsAnySize_ = on; }

    // The cells reported: those the filter keeps.
    std::int64_t CellCount() const { return CellCount_; }
    // The cells found that the filter left out.
    std::int64_t LeftOut() const { return counted_.table().size() - CellCount_; }
    const Picture& WorkBitmap() const { return WorkBitmap_; }
    // Every cell of the last count; empty before one and after a failed one.
    const CountedCells& counted() const { return counted_; }
    void forgetCount();

    // The user's filter.
    const CellFilter& filter() const { return filter_; }
    // The filter the last count applies: the user's with, under a recipe,
    // its size filter.
    CellFilter countFilter() const;
    // The filter for the next count, applied to the last one at once: its
    // cells are painted again, on the display too while it shows them.
    // Returns whether the display changed.
    bool setFilter(PictureDocument& document, const CellFilter& filter);

private:
    SeedSource seeds_;
    Picture WorkBitmap_;
    std::int64_t CellCount_ = 0;
    bool CountsAnySize_ = false;
    CountedCells counted_;
    CellFilter filter_;
    // The last count's recipe sizes, when it was made under one.
    std::optional<CellSizes> sizes_;
    // The document's display version when it took the last count's picture.
    std::uint64_t shownVersion_ = 0;
};

} // namespace isletrix
