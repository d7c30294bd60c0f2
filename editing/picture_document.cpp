/*
 * Keeps an opened picture's samples, the lines drawn on it and the display that shows both. Edits
 * to the lines go through setLine, which changes LinesBitmap_ and display_ together and stores the
 * covered colour in under_. Changes gather in a step; record adds it to done_, and undo and redo
 * move it between done_ and redone_. The count base is built from samples_ and threshold_ when
 * first needed, and dropped under a raised version when either is replaced.
 */
#include "picture_document.h"

#include "live_count.h"
#include "picture_file.h"
#include "readout.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/bmp.h"
#include "analysis/files/file_error.h"
#include "analysis/files/picture_files.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace isletrix {

namespace {

// The pixels a line from `from` to `to` can touch, clipped to the picture.
PixelRect lineBounds(Point from, Point to, const Picture& picture)
{
    // Right and bottom lie one past the last pixel, hence the + 1: a line from (5, 2) to (3, 2)
    // gives left 3, top 2, right 6, bottom 3. A line wholly outside the picture comes out empty.
    PixelRect r{std::max(std::min(from.X, to.X), 0), std::max(std::min(from.Y, to.Y), 0),
                std::min(std::max(from.X, to.X) + 1, picture.width()),
                std::min(std::max(from.Y, to.Y) + 1, picture.height())};
    return r.isEmpty() ? PixelRect{} : r;
}

PixelRect unite(const PixelRect& a, const PixelRect& b)
{
    // An empty rectangle must not take part in the minimum and maximum, or its coordinates would
    // stretch the result.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool onFrame(const Picture& lines, int x, int y)
{
    return x == 0 || y == 0 || x == lines.width() - 1 || y == lines.height() - 1;
}

std::string sizeText(const Picture& p)
{
    return std::to_string(p.width()) + " x " + std::to_string(p.height());
}

// Whether writing `target` would replace the file `opened` (through another
// spelling of its path or a link too).
bool isSameFile(const std::string& target, const std::string& opened)
{
    if (opened.empty())
        return false;
    std::error_code error;
    // With an error code the call returns false instead of throwing, so a target that does not
    // exist yet counts as another file.
    return std::filesystem::equivalent(target, opened, error);
}

constexpr const char* OverOpenedText =
    "This is the picture that is open: saving over it would lose the original that every count reads. "
    "Choose another name.";

} // namespace

void PictureDocument::open(const std::string& path, int page)
{
    PlaneRequest plane;
    plane.page = page;
    open(path, plane);
}

void PictureDocument::open(const std::string& path, const PlaneRequest& plane)
{
    if (!isSupportedPictureName(path))
        throw FileError(path + ": not a picture Isletrix reads (the name must end in "
                        + supportedPictureExtensions() + ")");
    Picture picture;
    PlaneRead read;
    // A BMP file shows as its own reader gives it, as Search counts it.
    if (hasBmpExtension(path) && plane.channel.empty()) {
        picture = readBmpFile(path);
        read.raster = rasterFromPicture(picture);
        read.layout = layoutOfRaster(read.raster);
        read.chosen = choosePlane(read.layout, plane, path);
    } else {
        read = readRequestedPlane(path, plane);
        picture = toDisplayPicture(read.raster);
    }

    // Nothing changes until the file has loaded.
    Picture lines = blankLines(picture.width(), picture.height());
    // The frame is drawn after the raster was made, so the samples keep the picture's own edge
    // pixels.
    frameWorkPicture(picture, lines.width(), lines.height());
    display_ = std::move(picture);
    LinesBitmap_ = std::move(lines);
    PictureFileName_ = path;
    samples_ = std::make_shared<const Raster>(std::move(read.raster));
    plane_ = plane;
    layout_ = std::move(read.layout);
    chosen_ = std::move(read.chosen);
    threshold_.reset();
    ++linesVersion_;
    linesDrawn_ = {};
    dragging_.clear();
    done_.clear();
    redone_.clear();
    under_.clear();
    ++displayVersion_;
    shows_ = DisplayShows::Picture;
    // The raised version also makes adoptCountBase refuse a base that was still being made for the
    // previous picture.
    countBase_.reset();
    ++countBaseVersion_;
    prepared_->clear();
}

void PictureDocument::showPlane(const PlaneRequest& plane, PlaneRead read)
{
    if (!samples_)
        return;
    // The lines were drawn on this picture's pixels: a plane of another
    // size would move them.
    if (read.raster.width != samples_->width || read.raster.height != samples_->height)
        throw FileError(PictureFileName_ + ": the plane is " + std::to_string(read.raster.width) + " x "
                        + std::to_string(read.raster.height) + ", not " + std::to_string(samples_->width) + " x "
                        + std::to_string(samples_->height) + " as the one shown");
    // The lines, their steps and the threshold stay. showOpened comes last because it draws the
    // display from the new samples_.
    samples_ = std::make_shared<const Raster>(std::move(read.raster));
    plane_ = plane;
    layout_ = std::move(read.layout);
    chosen_ = std::move(read.chosen);
    countBase_.reset();
    ++countBaseVersion_;
    prepared_->clear();
    showOpened();
}

std::optional<std::string> PictureDocument::saveBesideOpened(const Picture& picture, const std::string& path) const
{
    if (picture.isEmpty())
        return std::nullopt;
    // The name is completed before the comparison, so that the check looks at the file that would
    // really be written.
    const std::string target = withBmpExtension(path);
    if (isSameFile(target, PictureFileName_))
        throw std::runtime_error(OverOpenedText);
    savePictureFile(picture, target);
    return target;
}

std::optional<std::string> PictureDocument::save(const std::string& path) const
{
    return saveBesideOpened(display_, path);
}

std::optional<std::string> PictureDocument::saveLines(const std::string& path) const
{
    return saveBesideOpened(LinesBitmap_, path);
}

bool PictureDocument::openLines(const std::string& path)
{
    if (LinesBitmap_.isEmpty())
        return false;
    if (!isSupportedPictureName(path))
        throw FileError(path + ": not a picture Isletrix reads (the name must end in "
                        + supportedPictureExtensions() + ")");
    const Picture lines = readCountInput(path, 0, std::nullopt);
    // Both checks come before the first setLine, so a file that is refused leaves the lines as
    // they were.
    if (lines.width() != LinesBitmap_.width() || lines.height() != LinesBitmap_.height())
        throw FileError(path + ": the lines picture is " + sizeText(lines) + ", but the open picture is "
                        + sizeText(LinesBitmap_));
    Step step;
    PixelRect area;
    // The outermost rows and columns are left out: in a picture 10 wide, x runs from 1 to 8. Black
    // pixels are added to the lines already there, and white ones erase nothing.
    for (int y = 1; y < lines.height() - 1; ++y) {
        const Color* row = lines.row(y);
        for (int x = 1; x < lines.width() - 1; ++x)
            if (row[x] == Black && LinesBitmap_.row(y)[x] != Black) {
                setLine(x, y, Black, &step);
                area = unite(area, {x, y, x + 1, y + 1});
            }
    }
    if (step.empty())
        return false;
    linesDrawn_ = unite(linesDrawn_, area);
    ++linesVersion_;
    record(std::move(step));
    return true;
}

void PictureDocument::press(Point p)
{
    Drawing_ = true;
    // A drag that never got its release becomes a step of its own, so that its changes can still
    // be undone.
    if (!dragging_.empty())
        record(std::move(dragging_));
    // A vector that was moved from has no promised content, so it is emptied explicitly before the
    // next drag fills it.
    dragging_.clear();
    display_.movePen(p.X, p.Y);
    LinesBitmap_.movePen(p.X, p.Y);
}

MoveResult PictureDocument::move(Point p)
{
    MoveResult result;
    // Nothing to read before a picture is open.
    if (!ReadoutEnabled_ || !samples_)
        return result;
    result.caption = readoutText(p, display_.pixel(p.X, p.Y));
    // The display colour cannot show more than 8 bits of grey, so the sample's own value is added
    // to the caption. The unsigned comparison also rejects negative positions.
    if (samples_ && samples_->kind == SampleKind::Grey && samples_->bits > 8
        && unsigned(p.X) < unsigned(samples_->width) && unsigned(p.Y) < unsigned(samples_->height))
        *result.caption += sampleText(samples_->row(p.Y)[p.X]);
    if (Drawing_) {
        // Each move draws from where the last one ended, so a fast pointer leaves no gaps. Both
        // pens are moved on together below.
        const Point from = display_.penPosition();
        ++linesVersion_;
        forEachLinePixel(from, p, [&](int x, int y) {
            if (!LinesBitmap_.contains(x, y) || !display_.contains(x, y))
                return;
            if (!Erasing_)
                setLine(x, y, Black, &dragging_);
            else if (!onFrame(LinesBitmap_, x, y))
                setLine(x, y, White, &dragging_);
        });
        LinesBitmap_.movePen(p.X, p.Y);
        display_.movePen(p.X, p.Y);
        result.drawn = lineBounds(from, p, display_);
        // linesDrawn_ only has to enclose every drawn line. Erasing does not shrink it, and it
        // grows until another picture is opened, so undo and redo stay inside it.
        if (!Erasing_)
            linesDrawn_ = unite(linesDrawn_, result.drawn);
    }
    return result;
}

bool PictureDocument::release()
{
    Drawing_ = false;
    if (dragging_.empty())
        return false;
    record(std::move(dragging_));
    dragging_.clear();
    return true;
}

void PictureDocument::setLine(int x, int y, Color color, Step* step)
{
    Color& line = LinesBitmap_.row(y)[x];
    // Only black or not black matters. A pixel already in the wanted state adds nothing, so a drag
    // that crosses itself records the crossing once, and callers can tell from the step whether
    // anything changed.
    if ((line == Black) == (color == Black))
        return;
    // Null while undo and redo replay a step, which must not be recorded again.
    if (step)
        step->push_back({x, y, line, color});
    Color& shown = display_.row(y)[x];
    const std::size_t at = std::size_t(y) * std::size_t(display_.width()) + std::size_t(x);
    if (color == Black) {
        // The shown colour is saved before black overwrites it. The key counts pixels row by row:
        // (3, 2) in a display 100 wide is 203. An entry left from an earlier line here is
        // replaced.
        under_.insert_or_assign(at, shown);
        shown = Black;
    } else {
        shown = under(x, y);
    }
    line = color;
}

Color PictureDocument::under(int x, int y)
{
    const auto known = under_.find(std::size_t(y) * std::size_t(display_.width()) + std::size_t(x));
    if (known != under_.end())
        return known->second;
    // Covered since the display was last replaced: what the count reads
    // there, which is what a preview or a count's picture shows without
    // lines (a cell's pixel is white until it is counted again).
    const std::shared_ptr<const CountBase>& base = countBase();
    return base ? base->picture.pixel(x, y) : White;
}

void PictureDocument::record(Step step)
{
    lastStepArea_ = {};
    for (const LineChange& c : step)
        lastStepArea_ = unite(lastStepArea_, {c.x, c.y, c.x + 1, c.y + 1});
    // Shared and constant, so copies of the step list are cheap and a step can be recognised by
    // its pointer.
    done_.push_back(std::make_shared<const Step>(std::move(step)));
    // Undone steps hold colours from before this change and would no longer match the lines, so
    // they cannot be redone.
    redone_.clear();
}

void PictureDocument::apply(const Step& step, bool forward)
{
    lastStepArea_ = {};
    for (const LineChange& c : step)
        lastStepArea_ = unite(lastStepArea_, {c.x, c.y, c.x + 1, c.y + 1});
    // Undo walks backwards so that a pixel changed twice ends as it began. For white to black to
    // white, it restores black and then white; walking forwards would end on black.
    if (forward)
        for (const LineChange& c : step)
            setLine(c.x, c.y, c.after, nullptr);
    else
        for (auto c = step.rbegin(); c != step.rend(); ++c)
            setLine(c->x, c->y, c->before, nullptr);
    ++linesVersion_;
}

bool PictureDocument::undo()
{
    // Undo in the middle of a drag turns the part drawn so far into a step, which is then the one
    // taken back.
    if (!dragging_.empty()) {
        record(std::move(dragging_));
        dragging_.clear();
    }
    if (done_.empty())
        return false;
    apply(*done_.back(), false);
    // The same step object moves between the lists, so code that compares steps by pointer still
    // knows it after undo and redo.
    redone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return true;
}

bool PictureDocument::redo()
{
    if (redone_.empty())
        return false;
    apply(*redone_.back(), true);
    done_.push_back(std::move(redone_.back()));
    redone_.pop_back();
    return true;
}

bool PictureDocument::clearLines()
{
    Step step;
    // Only the area that can hold lines is searched, without the frame. Pixels that are not lines
    // add nothing to the step, so blank lines give false and no step to undo.
    const PixelRect area = linesDrawn_;
    for (int y = std::max(area.top, 1); y < std::min(area.bottom, LinesBitmap_.height() - 1); ++y)
        for (int x = std::max(area.left, 1); x < std::min(area.right, LinesBitmap_.width() - 1); ++x)
            setLine(x, y, White, &step);
    if (step.empty())
        return false;
    ++linesVersion_;
    record(std::move(step));
    return true;
}

bool PictureDocument::setLines(const std::vector<Point>& pixels, bool on)
{
    // An unfinished drag is recorded first, so that done_ keeps the order in which the lines
    // changed.
    if (!dragging_.empty()) {
        record(std::move(dragging_));
        dragging_.clear();
    }
    Step step;
    PixelRect area;
    for (const Point p : pixels) {
        if (!LinesBitmap_.contains(p.X, p.Y) || onFrame(LinesBitmap_, p.X, p.Y))
            continue;
        // setLine lengthens the step only when the pixel changes, so the size tells whether it
        // belongs to the area. Repeated pixels count once.
        const std::size_t before = step.size();
        setLine(p.X, p.Y, on ? Black : White, &step);
        if (step.size() != before)
            area = unite(area, {p.X, p.Y, p.X + 1, p.Y + 1});
    }
    if (step.empty())
        return false;
    if (on)
        linesDrawn_ = unite(linesDrawn_, area);
    ++linesVersion_;
    record(std::move(step));
    return true;
}

void PictureDocument::setThreshold(std::optional<ThresholdRule> rule)
{
    // An equal rule keeps the base already built. For a new rule prepared_ is not cleared, because
    // the samples are the same and their preparation may serve another level.
    if (rule == threshold_)
        return;
    threshold_ = std::move(rule);
    countBase_.reset();
    ++countBaseVersion_;
}

const std::shared_ptr<const CountBase>& PictureDocument::countBase()
{
    // Built on the first request after a change, so that call can be slow and later ones return
    // the same object. Before a picture is open the result is null.
    if (!countBase_ && samples_)
        countBase_ = std::make_shared<const CountBase>(makeCountBase(samples_, threshold_, prepared_.get()));
    return countBase_;
}

void PictureDocument::adoptCountBase(std::shared_ptr<const CountBase> base, std::uint64_t version)
{
    // A base made elsewhere is taken only if nothing has changed since and none was built here
    // meanwhile. If it was started at version 4 and a new threshold raised the version to 5, it is
    // dropped.
    if (version == countBaseVersion_ && !countBase_)
        countBase_ = std::move(base);
}

std::int64_t PictureDocument::liveCount(const CellFilter& filter)
{
    const std::shared_ptr<const CountBase>& base = countBase();
    if (!base)
        return 0;
    // The lines are as large as the base, so they are placed at (0, 0).
    return countWithLines(base->picture, LinesBitmap_, 0, 0, countFilter(filter, base->sizes));
}

void PictureDocument::showSnapshot(const Picture& work)
{
    displayReplaced();
    shows_ = DisplayShows::Count;
    // Copied into the display's own buffer: a count takes many snapshots,
    // and a new buffer each time costs more than the copy.
    const Point pen = display_.penPosition();
    // The assignment may replace the pen along with the pixels, so its position is saved before
    // and set again after; a drag then goes on from where it was.
    display_ = work;
    display_.setPenColor(Black);
    display_.movePen(pen.X, pen.Y);
}

void PictureDocument::displayReplaced()
{
    // The stored colours belonged to the old pixels. Until new ones are stored, under falls back
    // on the count base.
    under_.clear();
    ++displayVersion_;
}

void PictureDocument::recolourCells(const std::vector<std::uint32_t>& labels, const std::vector<Color>& colors)
{
    // An index must mean the same pixel in the labels, the lines and the display, so nothing is
    // recoloured when their sizes differ.
    if (labels.size() != display_.area() || LinesBitmap_.area() != display_.area())
        return;
    Color* shown = display_.data();
    const Color* lines = LinesBitmap_.data();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::uint32_t cell = labels[i];
        // Entry 0 of colors stands for no cell: with 3 entries, cells 1 and 2 are recoloured and a
        // label of 3 is skipped.
        if (cell == 0 || cell >= colors.size())
            continue;
        // A cell pixel was never a line pixel when counted, so a black line
        // here was drawn since.
        if (lines[i] == Black)
            under_.insert_or_assign(i, colors[cell]);
        else
            shown[i] = colors[cell];
    }
}

Picture PictureDocument::showPreview(Picture preview)
{
    displayReplaced();
    shows_ = DisplayShows::Preview;
    // Keep the display's own pen: a drag goes on over the new pixels in black.
    const Point pen = display_.penPosition();
    // After the swap preview holds the replaced display, which goes back to the caller.
    std::swap(display_, preview);
    display_.setPenColor(Black);
    display_.movePen(pen.X, pen.Y);
    return preview;
}

void PictureDocument::showOpened()
{
    if (!samples_)
        return;
    Picture opened = toDisplayPicture(*samples_);
    frameWorkPicture(opened, LinesBitmap_.width(), LinesBitmap_.height());
    // What the lines cover is known now, before they are merged in.
    std::unordered_map<std::size_t, Color> covered;
    const PixelRect& r = linesDrawn_;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, opened.height()); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, opened.width()); ++x)
            if (LinesBitmap_.pixel(x, y) == Black)
                covered.emplace(std::size_t(y) * std::size_t(opened.width()) + std::size_t(x), opened.pixel(x, y));
    mergeLines(opened, LinesBitmap_);
    // showPreview empties under_ and marks the display as a preview, so both are set after it.
    showPreview(std::move(opened));
    shows_ = DisplayShows::Picture;
    under_ = std::move(covered);
}

} // namespace isletrix
