#pragma once

#include "editing/live_count.h"
#include "editing/prepared_store.h"

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/stack/plane_choice.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace isletrix {

// Pixels of the display picture that changed: [left, right) x [top, bottom).
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool isEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What a pointer movement changed.
struct MoveResult {
    // The new window caption; none while the readout is off.
    std::optional<std::string> caption;
    // Display pixels the line touched; empty when nothing was drawn.
    PixelRect drawn;
};

// What the display shows under the lines.
enum class DisplayShows {
    Picture, // the picture as opened
    Preview, // a threshold preview in black and white
    Count,   // a count's colours
};

// The open picture: what the display shows, the user's separating lines,
// the file they came from and its samples as stored, and the threshold that
// turns them into cells. Owns no window; the main window mirrors display()
// on screen.
class PictureDocument {
public:
    // Loads a picture file: BMP, PNG, TIFF or JPEG, the reader chosen by the
    // name's extension before anything is read, at the plane asked for (a
    // raw page, or a stack's channel, z plane and time point). On any
    // failure it throws and nothing changes. On success the display shows
    // the picture with a black frame (deep pictures stretched so they can be
    // seen), the lines start blank, no threshold is in force, and the file
    // becomes PictureFileName.
    void open(const std::string& path, const PlaneRequest& plane);
    // Page `page` (from 0) as it stands.
    void open(const std::string& path, int page = 0);

    // Another plane of the open file, read as `plane` asks, takes the
    // opened picture's place: the lines, their undo steps and the threshold
    // stay, the display shows the new plane under the lines, and what was
    // counted or prepared from the old one is dropped. Throws FileError
    // when the plane is not the picture's size; nothing changes then.
    void showPlane(const PlaneRequest& plane, PlaneRead read);

    // Writes the display picture: PNG for a name ending in ".png", else BMP,
    // adding ".bmp" to a name without extension. Returns the path written,
    // or nothing when no picture was ever opened (then nothing is written).
    std::optional<std::string> save(const std::string& path) const;

    // Writes the lines as a black-on-white 24-bit BMP of the picture's size
    // (the frame included), adding ".bmp" to a name without extension.
    // Returns the path written, or nothing when no picture is open.
    std::optional<std::string> saveLines(const std::string& path) const;
    // Draws the black pixels of a lines file (as saveLines writes them) onto
    // the lines, as one step that can be undone. Throws FileError when the
    // file cannot be read or its size is not the picture's; nothing changes
    // then. Returns whether any line was added.
    bool openLines(const std::string& path);

    // A button went down: starts a drag at the pointer.
    void press(Point p);
    // The pointer moved: readout and, during a drag, a black line to it in
    // both the lines and the display (while erasing, the line pixels on the
    // path are removed instead). Before the first open both pictures are
    // empty, so the readout reports InvalidColor and nothing is drawn.
    MoveResult move(Point p);
    // A button went up: ends the drag. Returns whether it changed the
    // lines: the drag is then one step that can be undone.
    bool release();

    // Erasing: a drag removes the line pixels it passes over. The frame of
    // the lines is never removed.
    bool Erasing() const { return Erasing_; }
    void setErasing(bool on) { Erasing_ = on; }

    // Steps back and forth through what changed the lines: drags, cleared
    // lines and lines files. Each returns false when there is nothing to do.
    // The display shows what was under a removed line: the picture, the
    // last count's colours or the preview, whichever it shows now.
    bool undo();
    bool redo();
    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !redone_.empty(); }
    // Removes every line (the frame aside) as one step; false when none.
    bool clearLines();
    // Makes these pixels lines (or, with `on` false, takes the lines off
    // them, the frame aside) as one step; false when none changed.
    bool setLines(const std::vector<Point>& pixels, bool on);

    // The count Search would make now of the picture as opened (with the
    // threshold in force) and the lines, made without colouring anything:
    // the cells the filter keeps (and under a recipe its size filter).
    std::int64_t liveCount(const CellFilter& filter = {});
    // The picture Search counts, before the lines: made at the first need
    // after an Open or a new threshold, then kept.
    const std::shared_ptr<const CountBase>& countBase();
    // The one kept, or none while it is to be made again.
    const std::shared_ptr<const CountBase>& cachedCountBase() const { return countBase_; }
    // Counted at every Open and threshold change: a base made for an older
    // one is stale.
    std::uint64_t countBaseVersion() const { return countBaseVersion_; }
    // A base made elsewhere for countBaseVersion() `version`.
    void adoptCountBase(std::shared_ptr<const CountBase> base, std::uint64_t version);
    // Where the samples prepared under a recipe are kept for this picture,
    // shared with the jobs that make previews and count bases.
    const std::shared_ptr<PreparedStore>& preparedStore() const { return prepared_; }
    // The steps that made the lines, oldest first (a drag under way aside).
    const LinesSteps& linesSteps() const { return done_; }
    // Where the last undo, redo, cleared lines or lines file changed pixels.
    const PixelRect& lastStepArea() const { return lastStepArea_; }

    // The display becomes a copy of a work picture (count progress).
    void showSnapshot(const Picture& work);
    // The display becomes a threshold preview of its size (see
    // makeThresholdPreview); the drag goes on over it. Returns the picture
    // shown before, whose memory a later preview may reuse.
    Picture showPreview(Picture preview);
    // The display shows the picture as opened again, with every line drawn
    // since.
    void showOpened();
    DisplayShows shows() const { return shows_; }
    // Counted at every Open and every time the display is replaced: a count
    // whose snapshot was shown at this version is still on the display.
    std::uint64_t displayVersion() const { return displayVersion_; }
    // Gives every pixel with a cell number (labels, row-major, 0 for none)
    // the colour colors[number] on the display. Lines drawn since keep
    // covering their pixels: what shows under them when they go changes.
    void recolourCells(const std::vector<std::uint32_t>& labels, const std::vector<Color>& colors);

    // The samples of the plane shown as its file stores them; shared, so a
    // preview can be made from them off the interface thread.
    const std::shared_ptr<const Raster>& samples() const { return samples_; }
    // The plane shown: as asked, the file's layout as that reads it, and
    // what the request resolved to. Search reads the same plane again.
    const PlaneRequest& plane() const { return plane_; }
    const StackLayout& layout() const { return layout_; }
    const ChosenPlane& chosenPlane() const { return chosen_; }
    // The raw page shown; 0 for a stack's planes.
    int Page() const { return plane_.page.value_or(0); }
    // Counted at every line drawn: a preview made from older lines is stale.
    std::uint64_t linesVersion() const { return linesVersion_; }
    // Where lines were drawn since the picture was opened (the frame aside).
    const PixelRect& linesDrawn() const { return linesDrawn_; }

    // The threshold Search applies to what it reads; none: pure white is a
    // cell, as the file stands.
    const std::optional<ThresholdRule>& threshold() const { return threshold_; }
    void setThreshold(std::optional<ThresholdRule> rule);

    const Picture& display() const { return display_; }
    const Picture& LinesBitmap() const { return LinesBitmap_; }
    const std::string& PictureFileName() const { return PictureFileName_; }
    bool Drawing() const { return Drawing_; }
    bool ReadoutEnabled() const { return ReadoutEnabled_; }
    void setReadoutEnabled(bool on) { ReadoutEnabled_ = on; }

private:
    // Writes a picture, never over the opened file (every Search rereads it).
    std::optional<std::string> saveBesideOpened(const Picture& picture, const std::string& path) const;
    using Step = LinesStep;

    // Sets a lines pixel and the display pixel over it, recording the change.
    void setLine(int x, int y, Color color, Step* step);
    // What the display shows at (x, y) where there is no line.
    Color under(int x, int y);
    // The display was replaced: what was under its lines is known afresh.
    void displayReplaced();
    void apply(const Step& step, bool forward);
    void record(Step step);

    Picture display_;
    Picture LinesBitmap_;
    std::string PictureFileName_;
    std::shared_ptr<const Raster> samples_;
    PlaneRequest plane_;
    StackLayout layout_;
    ChosenPlane chosen_;
    std::uint64_t linesVersion_ = 0;
    std::uint64_t displayVersion_ = 0;
    PixelRect linesDrawn_;
    std::optional<ThresholdRule> threshold_;
    bool Drawing_ = false;
    bool ReadoutEnabled_ = true;
    bool Erasing_ = false;
    DisplayShows shows_ = DisplayShows::Picture;
    // The drag under way, then the steps done and undone (the newest last).
    Step dragging_;
    LinesSteps done_;
    LinesSteps redone_;
    PixelRect lastStepArea_;
    // What the display showed before a line covered it, by pixel index,
    // since the display was last replaced; elsewhere the count base tells.
    std::unordered_map<std::size_t, Color> under_;
    std::shared_ptr<const CountBase> countBase_;
    std::uint64_t countBaseVersion_ = 0;
    std::shared_ptr<PreparedStore> prepared_ = std::make_shared<PreparedStore>();
};

} // namespace isletrix
