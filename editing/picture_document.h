#pragma once

#include "analysis/picture.h"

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

// The open picture: what the display shows, the user's separating lines and
// the file they came from. Owns no window; the main window mirrors
// display() on screen.
class PictureDocument {
public:
    // Loads a .bmp file (the name's extension is checked before reading).
    // On any failure it throws and nothing changes. On success the display
    // shows the picture with a black frame, the lines start blank, and the
    // file becomes PictureFileName.
    void open(const std::string& path);

    // Writes the display picture as a BMP file, adding ".bmp" to a name
    // without extension. Returns the path written, or nothing when no
    // picture was ever opened (then nothing is written).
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
    bool Drawing_ = false;
    bool ReadoutEnabled_ = true;
};

} // namespace isletrix
