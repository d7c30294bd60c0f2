#pragma once

// Which plane of a file a count reads: a channel by number or name, a z
// plane or the maximum projection over z, a time point; or a raw page.
// Chosen against the file's layout, then read one plane at a time.

#include "analysis/files/file_error.h"
#include "analysis/raster.h"
#include "analysis/stack/stack_layout.h"

#include <optional>
#include <string>
#include <vector>

namespace isletrix {

// What the user asked for; every part unset takes the first.
struct PlaneRequest {
    // A raw page (from 0) read as it stands, its samples its channels; the
    // file's stack is then not looked at and z and time cannot be asked.
    std::optional<int> page;
    // As written: a number from 1, a channel's name (any case), or red,
    // green, blue or luma for a colour picture's colours. Empty: the first
    // channel, or a colour picture's colours together.
    std::string channel;
    std::optional<int> z; // from 0
    bool zMaximum = false; // the maximum over every z plane
    std::optional<int> time; // from 0

    bool choosesPlane() const { return page || !channel.empty() || z || zMaximum || time; }
};

// The colour names a colour picture's channel can be asked by.
bool isColourWord(const std::string& text);

// A plane the file does not have: a channel, z plane or time point past its
// stack, or a colour on a grey picture. The message names what the file has.
class PlaneRefused : public FileError {
public:
    using FileError::FileError;
};

// The planes a request resolves to in a layout.
struct ChosenPlane {
    int channel = 0;      // from 0; -1: a colour picture's colours together
    int z = 0;            // from 0; -1: the maximum over z
    int time = 0;
    // The addresses read: one, or the z planes whose maximum is taken.
    std::vector<PlaneAddress> addresses;
    bool colour = false;  // the addresses are read as colour pages
    // "channel 2 (DAPI), z max": what is shown and counted, for status and
    // tables. Empty for a picture of one plane.
    std::string label;
    // Said when a picture of several channels, z planes or time points was
    // counted on its first without being asked: "counting channel 1 of 4
    // (Phase)". Empty otherwise.
    std::string note;
};

// Throws PlaneRefused (`name` opens its message) when the layout has no such
// plane.
ChosenPlane choosePlane(const StackLayout& layout, const PlaneRequest& request, const std::string& name);

// Reads the plane chosen: one page's sample or colours, or the maximum over
// the z planes, read one plane at a time (the whole stack is never held).
// Throws FileError.
Raster readChosenPlane(const std::string& path, const StackLayout& layout, const ChosenPlane& chosen);

// The layout of the file as the request reads it (its stack, or the raw
// page's samples) and the plane chosen and read. PNG, JPEG and BMP files
// are read once.
struct PlaneRead {
    StackLayout layout;
    ChosenPlane chosen;
    Raster raster;
};
PlaneRead readRequestedPlane(const std::string& path, const PlaneRequest& request);

// One grey raster of a colour raster's channel (0 red, 1 green, 2 blue).
Raster colourChannel(const Raster& colour, int channel);

// Raises every sample of `into` to `plane`'s where that is higher. The two
// must be the same size and kind; `into` takes the larger depth.
void raiseToMaximum(Raster& into, const Raster& plane);

} // namespace isletrix
