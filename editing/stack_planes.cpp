/*
 * Turns a stack's layout into what can be picked and the words for it. planeChoices decides which
 * of channel, z and time have more than one value, and planeStatusText names only those, while
 * channelEntries lists the channels without asking it. Indexes count from 0 inside and from 1 in
 * the texts.
 */
#include "stack_planes.h"

#include "analysis/files/picture_files.h"

namespace isletrix {

namespace {

std::string ofCount(int index, int count)
{
    return std::to_string(index + 1) + " of " + std::to_string(count);
}

const std::string& channelName(const StackLayout& layout, int channel)
{
    // Static because a reference to it is returned; a channel beyond the list of names gets it.
    static const std::string unnamed;
    return std::size_t(channel) < layout.channelNames.size() ? layout.channelNames[std::size_t(channel)] : unnamed;
}

} // namespace

bool opensAsStack(const std::string& path)
{
    // The name is checked first, so only TIFF names cost a read.
    if (pictureFormatOfName(path) != PictureFormat::Tiff)
        return false;
    try {
        const StackOrigin origin = readStackLayout(path).origin;
        return origin == StackOrigin::ImageJ || origin == StackOrigin::Ome;
    } catch (const FileError&) {
        // Opened by page, as before stacks were read: a file that cannot be
        // read at all says why there.
        return false;
    }
}

PlaneChoices planeChoices(const StackLayout& layout)
{
    return {!layout.colour && layout.channels > 1, layout.slices > 1, layout.frames > 1};
}

std::vector<std::string> channelEntries(const StackLayout& layout)
{
    std::vector<std::string> entries;
    for (int c = 0; c < layout.channels; ++c) {
        const std::string& name = channelName(layout, c);
        entries.push_back(std::to_string(c + 1) + (name.empty() ? "" : " " + name));
    }
    return entries;
}

std::string planeStatusText(const StackLayout& layout, const PlaneRequest& plane, const ChosenPlane& chosen)
{
    const PlaneChoices choices = planeChoices(layout);
    // Pages alone are no choice: three pages of one plane each give an empty text.
    if (!choices.any())
        return {};
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (plane.page && layout.pages > 1)
        add("page " + ofCount(*plane.page, layout.pages));
    if (choices.channel) {
        const std::string& name = channelName(layout, chosen.channel);
        add("channel " + ofCount(chosen.channel, layout.channels) + (name.empty() ? "" : " (" + name + ")"));
    }
    // A negative z stands for the maximum over the slices: -1 with 5 slices gives "z max of 5".
    if (choices.z)
        add(chosen.z < 0 ? "z max of " + std::to_string(layout.slices) : "z " + ofCount(chosen.z, layout.slices));
    if (choices.time)
        add("time " + ofCount(chosen.time, layout.frames));
    return text;
}

} // namespace isletrix
