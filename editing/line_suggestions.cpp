/*
 * Plans the lines that split touching cells, then puts them on the document's lines or takes them
 * off. take remembers the document's steps and count base version; change is the one way from here
 * into the document's lines, and it notes each step it causes, so that fits can tell these steps
 * from others. Proposals are addressed by index, and drop moves the later ones down by one.
 */
#include "editing/line_suggestions.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace isletrix {

SuggestedLines suggestLines(const CountBase& base, const LinesSteps& steps, const SplitChoice& choice,
                            const SplitBrightness* brightness)
{
    // The same plan as isletrix-count --split: under a recipe the smallest
    // cell comes from the diameter, not from the regions (on a raw mask
    // mostly specks).
    PlannedSplit planned = planSplit(workWithSteps(base.picture, steps), choice, base.sizes, brightness);
    SuggestedLines result;
    result.smallestCell = planned.smallestCell;
    result.proposals = std::move(planned.proposals);
    return result;
}

void LineSuggestions::take(std::vector<SplitProposal> proposals, const PictureDocument& document)
{
    proposals_ = std::move(proposals);
    before_ = document.linesSteps();
    own_.clear();
    baseVersion_ = document.countBaseVersion();
}

void LineSuggestions::clear()
{
    proposals_.clear();
    before_.clear();
    own_.clear();
}

bool LineSuggestions::kept(std::size_t i, const PictureDocument& document) const
{
    const Picture& lines = document.LinesBitmap();
    const std::vector<Point>& cut = proposals_[i].pixels;
    // all_of is true for an empty list, so a proposal without pixels is ruled out first.
    return !cut.empty()
           && std::all_of(cut.begin(), cut.end(), [&](Point p) { return lines.pixel(p.X, p.Y) == Black; });
}

bool LineSuggestions::fits(const PictureDocument& document) const
{
    if (document.countBaseVersion() != baseVersion_)
        return false;
    const LinesSteps& done = document.linesSteps();
    // The remembered steps must still begin the done ones. With before_ {a, b} and own_ {c}, the
    // lists {a, b} and {a, b, c} fit; {a} and {a, b, d} do not.
    if (done.size() < before_.size() || !std::equal(before_.begin(), before_.end(), done.begin()))
        return false;
    // Steps are compared by identity: undo and redo move the same ones.
    return std::all_of(done.begin() + std::ptrdiff_t(before_.size()), done.end(), [&](const auto& step) {
        return std::find(own_.begin(), own_.end(), step) != own_.end();
    });
}

int LineSuggestions::at(Point p, int reach) const
{
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < proposals_.size(); ++i)
        for (const Point q : proposals_[i].pixels) {
            // The larger of the two offsets counts: from (10, 10) to (12, 11) is 2. On a tie the
            // earlier proposal stays, because only a smaller distance replaces it.
            const int d = std::max(std::abs(q.X - p.X), std::abs(q.Y - p.Y));
            if (d <= reach && d < bestDistance) {
                best = int(i);
                bestDistance = d;
            }
        }
    return best;
}

bool LineSuggestions::change(const std::vector<Point>& pixels, bool on, PictureDocument& document)
{
    if (!document.setLines(pixels, on))
        return false;
    // setLines returned true, so it has just recorded a step and the last one is ours.
    own_.push_back(document.linesSteps().back());
    return true;
}

bool LineSuggestions::toggle(std::size_t i, PictureDocument& document)
{
    return change(proposals_[i].pixels, !kept(i, document), document);
}

bool LineSuggestions::drop(std::size_t i, PictureDocument& document)
{
    // The lines are changed before the erase, since the pixels are read through the index that the
    // erase gives to the next proposal.
    const bool changed = kept(i, document) && change(proposals_[i].pixels, false, document);
    proposals_.erase(proposals_.begin() + std::ptrdiff_t(i));
    return changed;
}

bool LineSuggestions::keepAll(PictureDocument& document)
{
    std::vector<Point> pixels;
    // A pixel shared by two proposals may be listed twice; the document skips it the second time
    // because it is black by then.
    for (std::size_t i = 0; i < proposals_.size(); ++i)
        if (!kept(i, document))
            pixels.insert(pixels.end(), proposals_[i].pixels.begin(), proposals_[i].pixels.end());
    return change(pixels, true, document);
}

bool LineSuggestions::dropAll(PictureDocument& document)
{
    std::vector<Point> pixels;
    for (std::size_t i = 0; i < proposals_.size(); ++i)
        if (kept(i, document))
            pixels.insert(pixels.end(), proposals_[i].pixels.begin(), proposals_[i].pixels.end());
    const bool changed = change(pixels, false, document);
    clear();
    return changed;
}

} // namespace isletrix
