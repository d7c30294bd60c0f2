#pragma once

#include "picture_document.h"

#include "analysis/picture.h"

#include <cstdint>
#include <functional>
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
// lines merged in and leaves the coloured picture on the display.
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

    std::int64_t CellCount() const { return CellCount_; }
    const Picture& WorkBitmap() const { return WorkBitmap_; }

private:
    SeedSource seeds_;
    Picture WorkBitmap_;
    std::int64_t CellCount_ = 0;
    bool CountsAnySize_ = false;
};

} // namespace isletrix
