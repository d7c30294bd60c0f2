#pragma once

#include "editing/live_count.h"
#include "editing/picture_document.h"

#include "analysis/picture.h"
#include "analysis/split/count_split.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace isletrix {

// Lines proposed where touching cells meet, for `base` (the picture Search
// counts before the lines) with the lines these steps made: the cuts
// isletrix-count --split makes with the same seeds and smallest cell (none:
// the picture's own default, or under a recipe its smallest cell; seeds
// then keep its spacing). Seeds on intensity need the recipe's sizes in
// `base` and its `brightness` (splitBrightness); throws
// std::invalid_argument without them.
struct SuggestedLines {
    std::vector<SplitProposal> proposals;
    double smallestCell = 0;
};
SuggestedLines suggestLines(const CountBase& base, const LinesSteps& steps, const SplitChoice& choice,
                            const SplitBrightness* brightness = nullptr);

// The proposals shown over the picture, which the user keeps or drops one
// by one. Keeping one makes its pixels lines at once, as a step of its own
// that can be undone; whether a proposal is kept is read from the lines, so
// undo and redo turn it back and forth. Proposals only stand for the lines
// they were made for: any other change of the lines or of the picture
// counted makes them stale (see fits).
class LineSuggestions {
public:
    // Proposals made for the document's lines and count base as they are.
    void take(std::vector<SplitProposal> proposals, const PictureDocument& document);
    void clear();
    bool empty() const { return proposals_.empty(); }
    std::size_t size() const { return proposals_.size(); }
    const std::vector<Point>& pixels(std::size_t i) const { return proposals_[i].pixels; }
    // Every pixel of the proposal is a line.
    bool kept(std::size_t i, const PictureDocument& document) const;

    // Whether the lines are those the proposals were made for but for the
    // proposals' own steps (done, undone or redone), and the count base is
    // the same.
    bool fits(const PictureDocument& document) const;

    // The proposal with a pixel nearest `p`, at most `reach` pixels away
    // across and down; none: -1.
    int at(Point p, int reach) const;

    // Keeps a proposal not kept (one step), or takes a kept one off the
    // lines again (one step). Returns whether the lines changed.
    bool toggle(std::size_t i, PictureDocument& document);
    // A proposal leaves the overlay without a trace: taken off the lines
    // first when kept.
    bool drop(std::size_t i, PictureDocument& document);
    // Every proposal not kept yet, kept as one step.
    bool keepAll(PictureDocument& document);
    // Every proposal dropped: the kept ones taken off the lines as one step.
    bool dropAll(PictureDocument& document);

private:
    bool change(const std::vector<Point>& pixels, bool on, PictureDocument& document);

    std::vector<SplitProposal> proposals_;
    // The steps that made the lines the proposals were made for, and those
    // the proposals made since.
    LinesSteps before_;
    LinesSteps own_;
    std::uint64_t baseVersion_ = 0;
};

} // namespace isletrix
