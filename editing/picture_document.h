#pragma once

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// The open picture: what the display shows, the user's separating lines,
// the file they came from and its samples as stored, and the threshold that
// turns them into cells. Owns no window; the main window mirrors display()
// on screen.
class PictureDocument {
public:
    // Loads a picture file: BMP, PNG, TIFF (page `page`, from 0) or JPEG,
    // the reader chosen by the name's extension before anything is read. On
    // any failure it throws and nothing changes. On success the display
    // shows the picture with a black frame (deep pictures stretched so they
    // can be seen), the lines start blank, no threshold is in force, and the
    // file becomes PictureFileName.
    void open(const std::string& path, int page = 0);

    // Writes the display picture: PNG for a name ending in ".png", else BMP,
    // adding ".bmp" to a name without extension. Returns the path written,
    // or nothing when no picture was ever opened (then nothing is written).
    std::optional<std::string> save(const std::string& path) const;

    // A button went down: starts a drag at the pointer.
    void press(Point p);
    // The pointer moved: readout and, during a drag, a black line to it in
    // both the lines and the display. Before the first open both pictures
    // are empty, so the readout reports InvalidColor and nothing is drawn.
    MoveResult move(Point p);
    // A button went up: ends the drag.
    void release() { Drawing_ = false; }

    // The display becomes a copy of a work picture (count progress).
    void showSnapshot(const Picture& work);
    // The display becomes a threshold preview of its size (see
    // makeThresholdPreview); the drag goes on over it. Returns the picture
    // shown before, whose memory a later preview may reuse.
    Picture showPreview(Picture preview);
    // The display shows the picture as opened again, with every line drawn
    // since.
    void showOpened();

    // The samples of the opened page as its file stores them; shared, so a
    // preview can be made from them off the interface thread.
    const std::shared_ptr<const Raster>& samples() const { return samples_; }
    int Page() const { return Page_; }
    // Counted at every line drawn: a preview made from older lines is stale.
    std::uint64_t linesVersion() const { return linesVersion_; }
    // Where lines were drawn since the picture was opened (the frame aside).
    const PixelRect& linesDrawn() const { return linesDrawn_; }

    // The threshold Search applies to what it reads; none: pure white is a
    // cell, as the file stands.
    const std::optional<ThresholdRule>& threshold() const { return threshold_; }
    void setThreshold(std::optional<ThresholdRule> rule) { threshold_ = std::move(rule); }

    const Picture& display() const { return display_; }
    const Picture& LinesBitmap() const { return LinesBitmap_; }
    const std::string& PictureFileName() const { return PictureFileName_; }
    bool Drawing() const { return Drawing_; }
    bool ReadoutEnabled() const { return ReadoutEnabled_; }
    void setReadoutEnabled(bool on) { ReadoutEnabled_ = on; }

private:
    Picture display_;
    Picture LinesBitmap_;
    std::string PictureFileName_;
    std::shared_ptr<const Raster> samples_;
    int Page_ = 0;
    std::uint64_t linesVersion_ = 0;
    PixelRect linesDrawn_;
    std::optional<ThresholdRule> threshold_;
    bool Drawing_ = false;
    bool ReadoutEnabled_ = true;
};

} // namespace isletrix
