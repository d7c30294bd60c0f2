/*
 * Works out which page and sample of a picture file hold each channel, z plane and time point.
 * readStackLayout tries the first page's description as ImageJ's, then as OME-XML, and otherwise
 * takes the first page alone; files other than TIFF get their layout from the decoded raster. Each
 * builder must fill `planes` with the channel fastest, then z, then time, because StackLayout::at
 * computes its index from that order. A description that contradicts the file is either passed
 * over in favour of the next reading or refused with a FileError.
 */
#include "analysis/stack/stack_layout.h"

#include "analysis/files/picture_files.h"
#include "analysis/raster.h"
#include "analysis/stack/stack_metadata.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>

namespace isletrix {
namespace {

// Stacks beyond this many planes are refused as broken descriptions.
constexpr long long MaxPlanes = 1 << 24;

[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    throw FileError(path + ": " + reason);
}

void nameColours(StackLayout& layout)
{
    // StackLayout::at uses this count as its stride, so a colour layout must hold three plane
    // entries for each z and time, though all three share a page.
    layout.channels = 3;
    layout.channelNames = {"red", "green", "blue"};
}

// A page on its own: its samples are its channels.
StackLayout layoutOfPage(const TiffPageFacts& facts, int page)
{
    StackLayout layout;
    // A page picked out of a longer file still counts as Pages, which makes choosePlane refuse z
    // planes and time points beyond the first.
    layout.origin = facts.pages > 1 ? StackOrigin::Pages : StackOrigin::Single;
    layout.pages = facts.pages;
    layout.width = int(facts.width);
    layout.height = int(facts.height);
    if (facts.colour) {
        layout.colour = true;
        nameColours(layout);
        for (int c = 0; c < 3; ++c)
            layout.planes.push_back({page, c});
        return layout;
    }
    const std::vector<int>& samples = facts.channelSamples;
    // A page that lists no channel samples still has one channel, read with sample -1. With
    // several, the address takes the listed sample number, not the channel's position: samples {0,
    // 2} put the second channel at sample 2.
    layout.channels = std::max<int>(1, int(samples.size()));
    layout.channelNames.assign(std::size_t(layout.channels), "");
    if (samples.size() <= 1)
        layout.planes.push_back({page, -1});
    else
        for (int s : samples)
            layout.planes.push_back({page, s});
    return layout;
}

std::optional<StackLayout> imageJLayout(const std::string& path, const TiffPageFacts& facts, const ImageJStack& stack)
{
    // Each factor is bounded before it is multiplied, so no product exceeds 2^48 and long long
    // cannot overflow; the order of the tests matters. The counts must also multiply out: 2
    // channels, 5 slices and 3 frames need images=30, and with 29 the description is passed over.
    if (stack.channels > MaxPlanes || stack.slices > MaxPlanes || stack.channels * stack.slices > MaxPlanes
        || stack.frames > MaxPlanes || stack.channels * stack.slices * stack.frames != stack.images)
        return std::nullopt; // not a hyperstack this reader can trust: pages as they are
    // ImageJ's description on one page of grey samples says nothing of
    // them: its samples are its channels.
    if (stack.images == 1 && !facts.colour && facts.channelSamples.size() > 1)
        return std::nullopt;
    // This refuses instead of falling back, and it also guarantees that the page numbers given out
    // below exist in the file.
    if (stack.images > facts.pages)
        refuse(path, "ImageJ stack of " + std::to_string(stack.images) + " images with only "
                         + std::to_string(facts.pages)
                         + " pages (stacks stored past the first page's data are not supported)");
    StackLayout layout;
    layout.origin = StackOrigin::ImageJ;
    layout.pages = facts.pages;
    layout.width = int(facts.width);
    layout.height = int(facts.height);
    layout.slices = int(stack.slices);
    layout.frames = int(stack.frames);
    if (facts.colour) {
        if (stack.channels > 1)
            refuse(path, "colour stacks of several channels are not supported");
        layout.colour = true;
        nameColours(layout);
        // A colour page holds all three channels, so pages advance by z and time only: with 5
        // slices, z 3 at time 2 is page 3 + 5 * 2 = 13.
        for (int t = 0; t < layout.frames; ++t)
            for (int z = 0; z < layout.slices; ++z)
                for (int c = 0; c < 3; ++c)
                    layout.planes.push_back({z + layout.slices * t, c});
        return layout;
    }
    layout.channels = int(stack.channels);
    layout.channelNames.assign(std::size_t(layout.channels), "");
    // The pages are taken to be stored in the order `at` expects, so page number and plane index
    // are the same: with 2 channels and 5 slices, channel 1, z 3, time 1 is page 1 + 2 * (3 + 5 *
    // 1) = 17.
    for (int page = 0; page < stack.images; ++page)
        layout.planes.push_back({page, -1});
    return layout;
}

// The planes' order in the file: the positions of C, Z and T in
// DimensionOrder, fastest first.
std::array<int, 3> planeOrder(const std::string& path, const std::string& order)
{
    std::array<int, 3> axes{};
    const bool shaped = order.size() == 5 && order.compare(0, 2, "XY") == 0;
    // Each letter becomes its position in "CZT", so "XYZCT" gives {1, 0, 2}: Z fastest, then C,
    // then T.
    for (int i = 0; i < 3 && shaped; ++i) {
        const auto at = std::string_view("CZT").find(order[std::size_t(2 + i)]);
        if (at == std::string_view::npos)
            break;
        axes[std::size_t(i)] = int(at);
    }
    // Only a permutation of 0, 1, 2 passes. A repeated letter fails, and so does an unknown one,
    // since the entries after the break stay 0.
    std::array<int, 3> sorted = axes;
    std::sort(sorted.begin(), sorted.end());
    if (!shaped || sorted != std::array<int, 3>{0, 1, 2})
        refuse(path, "OME-XML with an unknown DimensionOrder \"" + order + "\"");
    return axes;
}

StackLayout omeLayout(const std::string& path, const TiffPageFacts& facts, const OmePixels& pixels)
{
    // A size written as 0 is taken as 1, so the divisions and loops below have at least one plane
    // to work on.
    const long long sizeC = std::max<long long>(1, pixels.sizeC);
    const long long sizeZ = std::max<long long>(1, pixels.sizeZ);
    const long long sizeT = std::max<long long>(1, pixels.sizeT);
    // Samples a page holds of the channels: three colours, or the grey
    // page's channel samples.
    const long long perPage = facts.colour ? 3 : std::max<long long>(1, static_cast<long long>(facts.channelSamples.size()));
    // The channels must fill whole pages: 6 channels at 3 samples a page make 2 page channels,
    // while 4 are refused. Bounding each size before the products prevents overflow, and the last
    // test limits the table allocated below to MaxPlanes entries.
    if (sizeC > MaxPlanes || sizeZ > MaxPlanes || sizeT > MaxPlanes || sizeC % perPage != 0
        || (sizeC / perPage) * sizeZ > MaxPlanes || (sizeC / perPage) * sizeZ * sizeT > MaxPlanes)
        refuse(path, "OME-XML of " + std::to_string(sizeC) + " channels, " + std::to_string(sizeZ) + " z planes and "
                         + std::to_string(sizeT) + " time points does not fit pages of " + std::to_string(perPage)
                         + (perPage == 1 ? " sample" : " samples"));
    const long long pageChannels = sizeC / perPage; // channels stored as pages
    if (facts.colour && pageChannels > 1)
        refuse(path, "colour stacks of several channels are not supported");
    const long long planeCount = pageChannels * sizeZ * sizeT;
    const std::array<int, 3> order = planeOrder(path, pixels.dimensionOrder);
    const std::array<long long, 3> sizes{pageChannels, sizeZ, sizeT}; // by C, Z, T
    // The plane's number in the order the description gives. For 2 page channels, 5 slices and
    // order {1, 0, 2}, the plane at C 1, Z 3, T 2 is 3 + 5 * (1 + 2 * 2) = 28.
    const auto planeIndex = [&](std::array<long long, 3> at) { // at: by C, Z, T
        return at[std::size_t(order[0])]
            + sizes[std::size_t(order[0])] * (at[std::size_t(order[1])] + sizes[std::size_t(order[1])] * at[std::size_t(order[2])]);
    };

    // Which page holds each plane, from the TiffData elements; none: in
    // order from the first page.
    std::vector<long long> pageOfPlane(std::size_t(planeCount), -1);
    if (pixels.tiffData.empty()) {
        for (long long p = 0; p < planeCount; ++p)
            pageOfPlane[std::size_t(p)] = p;
    }
    // Planes named in another file are not here. A single name throughout
    // is taken as this file's, renamed or not.
    const std::string ownName = std::filesystem::path(path).filename().string();
    bool otherFiles = false;
    // Names are compared with the first element's, so an unnamed first element followed by a named
    // one also counts as a difference.
    for (const OmeTiffData& data : pixels.tiffData)
        otherFiles = otherFiles || (!data.fileName.empty() && data.fileName != pixels.tiffData.front().fileName);
    for (const OmeTiffData& data : pixels.tiffData) {
        if (otherFiles && !data.fileName.empty() && data.fileName != ownName)
            continue;
        // With this test, and since parsed numbers are never negative, `start` lies within the
        // table.
        if (data.firstC >= pageChannels || data.firstZ >= sizeZ || data.firstT >= sizeT)
            continue; // names no plane of the stack
        const long long start = planeIndex({data.firstC, data.firstZ, data.firstT});
        // Without a PlaneCount, an element with an IFD stands for one plane, and one without
        // stands for all that follow its start.
        const long long count = data.planeCount ? *data.planeCount : data.ifdGiven ? 1 : planeCount;
        // Pages past the file's stay past it, without overflowing.
        const long long first = std::min<long long>(data.ifd, MaxPlanes + std::int64_t(facts.pages));
        // Successive planes take successive pages: IFD 4 starting at plane 2 with a count of 3
        // puts planes 2, 3, 4 on pages 4, 5, 6. An overlong count stops at the table's end, and a
        // later element overrides an earlier one.
        for (long long k = 0; k < count && start + k < planeCount; ++k)
            pageOfPlane[std::size_t(start + k)] = first + k;
    }

    StackLayout layout;
    layout.origin = StackOrigin::Ome;
    layout.pages = facts.pages;
    layout.width = int(facts.width);
    layout.height = int(facts.height);
    layout.slices = int(sizeZ);
    layout.frames = int(sizeT);
    if (facts.colour) {
        layout.colour = true;
        nameColours(layout);
    } else {
        layout.channels = int(sizeC);
        // Names of channels a sample each; a Channel element spanning
        // several samples names none of them.
        layout.channelNames.assign(std::size_t(sizeC), "");
        std::size_t c = 0;
        // `c` moves on by the samples an element spans, so after an element of 3 samples the next
        // one names channel 3 (from 0). Surplus elements are ignored.
        for (const OmeChannel& channel : pixels.channels) {
            if (c >= layout.channelNames.size())
                break;
            if (channel.samplesPerPixel == 1)
                layout.channelNames[c] = channel.name;
            c += std::size_t(channel.samplesPerPixel);
        }
    }
    const long long channelsPerPage = facts.colour ? 1 : perPage;
    for (long long t = 0; t < sizeT; ++t)
        for (long long z = 0; z < sizeZ; ++z)
            for (long long c = 0; c < layout.channels; ++c) {
                // With 2 samples a page, channel 3 lies in page channel 1 and takes the second
                // listed sample. For colour, `c` is only the colour within the page.
                const long long plane = planeIndex({facts.colour ? 0 : c / channelsPerPage, z, t});
                const long long page = pageOfPlane[std::size_t(plane)];
                // Every plane is checked here, so a file lacking a single one is refused whole,
                // whichever plane was wanted.
                if (page < 0 || page >= facts.pages)
                    refuse(path, "OME-TIFF plane (channel " + std::to_string(c + 1) + ", z " + std::to_string(z + 1)
                                     + ", time " + std::to_string(t + 1) + ") is not in this file"
                                     + (page < 0 ? "" : " (page " + std::to_string(page + 1) + " of "
                                                           + std::to_string(facts.pages) + ")"));
                int sample = -1;
                if (facts.colour)
                    sample = int(c);
                else if (perPage > 1)
                    sample = facts.channelSamples[std::size_t(c % perPage)];
                layout.planes.push_back({int(page), sample});
            }
    return layout;
}

} // namespace

std::string StackLayout::axes() const
{
    std::string text;
    if (frames > 1)
        text += 'T';
    if (slices > 1)
        text += 'Z';
    // The three colours are not a C axis; they appear as the trailing S.
    if (channels > 1 && !colour)
        text += 'C';
    text += "YX";
    if (colour)
        text += 'S';
    return text;
}

std::string StackLayout::channelList() const
{
    std::string text;
    for (int c = 0; c < channels; ++c) {
        if (c)
            text += ", ";
        text += std::to_string(c + 1);
        if (std::size_t(c) < channelNames.size() && !channelNames[std::size_t(c)].empty())
            text += " " + channelNames[std::size_t(c)];
    }
    return text;
}

std::string StackLayout::channelText(int channel) const
{
    // The channel comes in counted from 0 and is written from 1; -1 for the colours together must
    // not be passed.
    std::string text = "channel " + std::to_string(channel + 1);
    if (std::size_t(channel) < channelNames.size() && !channelNames[std::size_t(channel)].empty())
        text += " (" + channelNames[std::size_t(channel)] + ")";
    return text;
}

// The address is page 0 whichever page the raster was read from. Origin, slices, frames and pages
// keep their defaults, those of a single picture.
StackLayout layoutOfRaster(const Raster& raster)
{
    StackLayout layout;
    layout.width = raster.width;
    layout.height = raster.height;
    if (raster.kind == SampleKind::Rgb) {
        layout.colour = true;
        nameColours(layout);
        for (int c = 0; c < 3; ++c)
            layout.planes.push_back({0, c});
    } else {
        layout.channelNames = {""};
        layout.planes.push_back({0, -1});
    }
    return layout;
}

StackLayout readPageLayout(const std::string& path, int page)
{
    if (pictureFormatOfName(path) != PictureFormat::Tiff) {
        StackLayout layout = layoutOfRaster(readRaster(path, ReadOptions{page}));
        return layout;
    }
    return layoutOfPage(tiffFilePageFacts(path, page), page);
}

StackLayout readStackLayout(const std::string& path)
{
    if (pictureFormatOfName(path) != PictureFormat::Tiff || pageCount(path) < 1) // its content checked too
        return layoutOfRaster(readRaster(path));
    // Only the first page's facts are read, so width, height and colour are assumed for the rest;
    // readChosenPlane compares the pages it actually combines.
    const TiffPageFacts facts = tiffFilePageFacts(path, 0);
    if (const auto stack = parseImageJDescription(facts.description))
        if (auto layout = imageJLayout(path, facts, *stack))
            return *layout;
    if (const auto pixels = parseOmeXml(facts.description))
        return omeLayout(path, facts, *pixels);
    return layoutOfPage(facts, 0);
}

} // namespace isletrix
