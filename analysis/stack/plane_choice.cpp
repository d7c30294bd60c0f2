/*
 * Turns a request for a channel, z plane and time point into page and sample addresses, then reads
 * those into one raster. readRequestedPlane drives the work: it obtains a layout, choosePlane
 * checks the request against it and lists the addresses, and readChosenPlane reads them in order,
 * folding a z projection together with raiseToMaximum. A TIFF file's layout is known before its
 * samples are read; for other formats the raster is decoded first and the layout taken from it.
 * Indices for z and time count from 0 here, while typed channel numbers and messages count from 1.
 */
#include "analysis/stack/plane_choice.h"

#include "analysis/files/picture_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace isletrix {
namespace {

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 may be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A whole number from 1 written in full, or 0.
long long numberFrom1(const std::string& text)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no spaces and stops at the first character it cannot use, so "3x" is caught
    // by the end test; a number too long for long long is caught by the error code.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1)
        return 0;
    return value;
}

std::string countText(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The channel asked for, from 0; -1 for a colour picture's colours together.
int chosenChannel(const StackLayout& layout, const std::string& asked, const std::string& name)
{
    if (asked.empty())
        return layout.colour ? -1 : 0;
    const std::string listed = "channels: " + layout.channelList();
    if (layout.colour && isColourWord(asked))
        return -1; // the colours together: the threshold's channel picks among them
    // The default asked for by name: a grey picture of one channel is its own
    // luma, as it was before channels could be chosen.
    if (asked == "luma" && layout.channels == 1)
        return 0;
    // Numbers are tried before names, so "2" means the second channel (index 1) even if some
    // channel is named "2".
    if (const long long number = numberFrom1(asked)) {
        if (number > layout.channels)
            throw PlaneRefused(name + ": no channel " + asked + " (" + listed + ")");
        return int(number - 1);
    }
    const std::string wanted = lowered(asked);
    // Unnamed channels never match, and of two channels with the same name the first is taken.
    for (int c = 0; c < layout.channels; ++c)
        if (std::size_t(c) < layout.channelNames.size() && !layout.channelNames[std::size_t(c)].empty()
            && lowered(layout.channelNames[std::size_t(c)]) == wanted)
            return c;
    if (isColourWord(asked))
        throw PlaneRefused(name + ": channel '" + asked + "' needs a colour picture; this one is grey (" + listed + ")");
    throw PlaneRefused(name + ": no channel named '" + asked + "' (" + listed + ")");
}

// An index along z or time, checked against the stack.
int chosenIndex(std::optional<int> asked, int size, const char* axis, const char* planes, const std::string& name)
{
    if (!asked)
        return 0;
    // The index is widened before adding 1, so the largest int does not overflow. Index 5 of 5
    // slices reads "no z plane 6 (the stack has 5 z planes)".
    if (*asked < 0 || *asked >= size)
        throw PlaneRefused(name + ": no " + axis + " " + std::to_string(std::int64_t(*asked) + 1) + " (the stack has "
                           + countText(size, axis, planes) + ")");
    return *asked;
}

} // namespace

bool isColourWord(const std::string& text)
{
    return text == "luma" || text == "red" || text == "green" || text == "blue";
}

ChosenPlane choosePlane(const StackLayout& layout, const PlaneRequest& request, const std::string& name)
{
    ChosenPlane chosen;
    chosen.channel = chosenChannel(layout, request.channel, name);
    // Such a layout has one slice and one frame, so without this test a maximum over z would
    // quietly give a single page. Index 0 still passes, and a negative index is left for
    // chosenIndex to refuse.
    if (layout.origin == StackOrigin::Pages && (request.zMaximum || request.z.value_or(0) > 0 || request.time.value_or(0) > 0))
        throw PlaneRefused(name + ": its " + std::to_string(layout.pages)
                           + " pages are not described as z planes or time points (a page is chosen by number)");
    // The maximum wins over a z index given with it, which is then not checked.
    chosen.z = request.zMaximum ? -1 : chosenIndex(request.z, layout.slices, "z plane", "z planes", name);
    chosen.time = chosenIndex(request.time, layout.frames, "time point", "time points", name);
    chosen.colour = chosen.channel < 0;

    const int channel = std::max(chosen.channel, 0);
    const int firstZ = chosen.z < 0 ? 0 : chosen.z;
    const int endZ = chosen.z < 0 ? layout.slices : chosen.z + 1;
    // One address per z plane: z 3 runs from 3 to 4, z -1 from 0 to the slice count.
    // readChosenPlane takes the front address unasked, so the list must not be empty; a layout of
    // at least one slice ensures that.
    for (int z = firstZ; z < endZ; ++z)
        chosen.addresses.push_back(chosen.colour ? layout.colourAt(z, chosen.time) : layout.at(channel, z, chosen.time));

    // The label says what was taken, the note only what was taken by default. With 4 channels, 10
    // slices and an empty request, the label is "channel 1 (Phase), z 1" and the note "counting
    // channel 1 of 4 (Phase), z 1 of 10".
    std::vector<std::string> label, note;
    if (!chosen.colour && layout.channels > 1) {
        label.push_back(layout.channelText(channel));
        if (request.channel.empty())
            note.push_back("channel 1 of " + std::to_string(layout.channels)
                           + (layout.channelNames.empty() || layout.channelNames[0].empty()
                                  ? ""
                                  : " (" + layout.channelNames[0] + ")"));
    }
    if (layout.slices > 1) {
        label.push_back(chosen.z < 0 ? "z max" : "z " + std::to_string(chosen.z + 1));
        if (!request.z && !request.zMaximum)
            note.push_back("z 1 of " + std::to_string(layout.slices));
    }
    if (layout.frames > 1) {
        label.push_back("time " + std::to_string(chosen.time + 1));
        if (!request.time)
            note.push_back("time 1 of " + std::to_string(layout.frames));
    }
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts)
            text += (text.empty() ? "" : ", ") + part;
        return text;
    };
    chosen.label = joined(label);
    if (!note.empty())
        chosen.note = "counting " + joined(note);
    return chosen;
}

Raster colourChannel(const Raster& colour, int channel)
{
    Raster grey = greyRaster(colour.width, colour.height, colour.bits);
    // Colour samples are interleaved in threes: for channel 1, pixel 2 is sample 1 + 3 * 2 = 7.
    // The channel must be 0 to 2.
    const std::uint16_t* in = colour.samples.data() + channel;
    for (std::size_t i = 0, n = grey.area(); i < n; ++i)
        grey.samples[i] = in[3 * i];
    return grey;
}

void raiseToMaximum(Raster& into, const Raster& plane)
{
    std::uint16_t* out = into.samples.data();
    const std::uint16_t* in = plane.samples.data();
    // The length comes from `into` alone, so a smaller `plane` would be read past its end;
    // readChosenPlane compares sizes before calling.
    for (std::size_t i = 0, n = into.samples.size(); i < n; ++i)
        out[i] = std::max(out[i], in[i]);
    into.bits = std::max(into.bits, plane.bits);
}

Raster readChosenPlane(const std::string& path, const StackLayout& layout, const ChosenPlane& chosen)
{
    // A TIFF file stays open from plane to plane; after the first, planes
    // are read into one raster, so that a projection holds two at most.
    std::optional<TiffPageSequence> pages;
    if (pictureFormatOfName(path) == PictureFormat::Tiff)
        pages.emplace(path);
    const auto read = [&](const PlaneAddress& at, Raster& into) {
        // A colour page is read whole even when one colour is wanted; the address's sample then
        // picks the colour out below.
        const int sample = layout.colour ? -1 : at.sample;
        if (pages)
            pages->read(at.page, sample, into);
        else
            into = readRaster(path, ReadOptions{at.page, sample});
        if (layout.colour && !chosen.colour)
            into = colourChannel(into, at.sample);
    };
    Raster raster;
    read(chosen.addresses.front(), raster);
    Raster plane;
    for (std::size_t i = 1; i < chosen.addresses.size(); ++i) {
        read(chosen.addresses[i], plane);
        // Pages of one file may differ in size, and raiseToMaximum pairs samples purely by
        // position.
        if (plane.width != raster.width || plane.height != raster.height || plane.kind != raster.kind)
            throw FileError(path + ": page " + std::to_string(chosen.addresses[i].page + 1) + " is "
                            + std::to_string(plane.width) + " x " + std::to_string(plane.height)
                            + (plane.kind != raster.kind ? " of another kind" : "") + ", not "
                            + std::to_string(raster.width) + " x " + std::to_string(raster.height)
                            + " as the stack's first plane");
        raiseToMaximum(raster, plane);
    }
    return raster;
}

PlaneRead readRequestedPlane(const std::string& path, const PlaneRequest& request)
{
    PlaneRead read;
    if (pictureFormatOfName(path) != PictureFormat::Tiff) {
        read.raster = readRaster(path, ReadOptions{request.page.value_or(0)});
        read.layout = layoutOfRaster(read.raster);
        read.chosen = choosePlane(read.layout, request, path);
        // The raster already holds the colours, so the one asked for is taken from it instead of
        // decoding the file again.
        if (!read.chosen.colour && read.layout.colour)
            read.raster = colourChannel(read.raster, read.chosen.channel);
        return read;
    }
    read.layout = request.page ? readPageLayout(path, *request.page) : readStackLayout(path);
    read.chosen = choosePlane(read.layout, request, path);
    read.raster = readChosenPlane(path, read.layout, read.chosen);
    return read;
}

} // namespace isletrix
