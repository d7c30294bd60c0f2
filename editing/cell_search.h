#pragma once

#include "counted_cells.h"
#include "picture_document.h"

#include "analysis/measure/cell_record.h"
#include "analysis/recipe/cell_rule.h"

#include "analysis/picture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
    TooBig, // the display is over AreaLimit and any size is not allowed: nothing was done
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
