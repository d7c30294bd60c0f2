#pragma once

// What the window offers of a picture's channels, z planes and time points,
// and what it says about the plane shown.

#include "analysis/stack/plane_choice.h"
#include "analysis/stack/stack_layout.h"

#include <string>
#include <vector>

namespace isletrix {

// Whether a picture file's first page describes a stack (an ImageJ
// hyperstack or an OME-TIFF): it opens at its first plane, chosen by
// channel, z and time rather than by page. A description that does not fit
// the file is passed over, so its pages still open one by one.
bool opensAsStack(const std::string& path);

// The choices a layout leaves: a channel among several (a colour picture's
// colours are shown together, not offered), a z plane, a time point.
struct PlaneChoices {
    bool channel = false;
    bool z = false;
    bool time = false;
    bool any() const { return channel || z || time; }
};
PlaneChoices planeChoices(const StackLayout& layout);

// The channels as offered: "1 Phase", "2 DAPI"; "1", "2" when unnamed.
std::vector<std::string> channelEntries(const StackLayout& layout);

// Which plane is shown among those offered: "channel 2 of 4 (DAPI), z max of
// 5, time 1 of 3", the page first for a page's channels ("page 2 of 3,
// channel 1 of 2"). Empty when nothing is offered.
std::string planeStatusText(const StackLayout& layout, const PlaneRequest& plane, const ChosenPlane& chosen);

} // namespace isletrix
