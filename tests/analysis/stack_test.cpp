// Channels, z planes and time points: the descriptions ImageJ and OME write,
// read from text; TIFF files of every layout, written here with libtiff page
// by page (each plane's samples say which page and sample they are), read
// back plane by plane; the planes a request resolves to, and its refusals.

#include "analysis/count_input.h"
#include "analysis/stack/plane_choice.h"
#include "analysis/stack/stack_layout.h"
#include "analysis/stack/stack_metadata.h"
#include "tests/analysis/picture_io.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace isletrix;
using namespace isletrix::testing_files;

namespace {

TEST(ImageJDescription, ReadsTheHyperstackItDescribes)
{
    // The three sizes differ and multiply to the images given, 2 * 5 * 3 = 30, so a parser that
    // mixes up two keys shows.
    const auto hyper = parseImageJDescription("ImageJ=1.53t\nimages=30\nchannels=2\nslices=5\nframes=3\nhyperstack=true\n");
    ASSERT_TRUE(hyper);
    EXPECT_EQ(hyper->images, 30);
    EXPECT_EQ(hyper->channels, 2);
    EXPECT_EQ(hyper->slices, 5);
    EXPECT_EQ(hyper->frames, 3);

    // Lines ending in \r\n have to give clean numbers. With no slices key, the 7 images count as z
    // planes.
    const auto plain = parseImageJDescription("ImageJ=1.11a\r\nimages=7\r\nunit=micron\r\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->slices, 7) << "a stack that gives only its images has that many slices";

    // An empty version after "ImageJ=" still makes this an ImageJ text. A negative, non-numeric or
    // zero size falls back to 1, so code that multiplies the sizes does not meet a zero or
    // negative one.
    const auto odd = parseImageJDescription("ImageJ=\nchannels=-4\nslices=x\nframes=0\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->channels, 1);
    EXPECT_EQ(odd->slices, 1);
    EXPECT_EQ(odd->frames, 1);

    // The text has to begin with "ImageJ=" at its first character: one leading space is enough to
    // make it no ImageJ description.
    EXPECT_FALSE(parseImageJDescription("{\"shape\": [3, 4]}"));
    EXPECT_FALSE(parseImageJDescription(" ImageJ=1.5"));
}

// Packs the spellings a parser must accept into one document: a namespace prefix, single and
// double quotes, spaces around '=', named and numeric character references, nested elements and
// self-closing ones. Two decoys carry other channel counts, 9 inside a comment and 7 in the second
// image, so SizeC == 2 shows that both were passed over.
TEST(OmeXml, ReadsTheFirstImagesPixelsWhateverTheirSpelling)
{
    const std::string xml =
        "<?xml version=\"1.0\"?><!-- <Pixels SizeC=\"9\"/> -->"
        "<ome:OME xmlns:ome=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"><ome:Image ID='Image:0'>"
        "<ome:Pixels DimensionOrder='XYZCT' SizeX = \"48\" SizeY=\"32\" SizeC=\"2\" SizeZ=\"3\" SizeT=\"1\">"
        "<ome:Channel ID=\"Channel:0:0\" Name=\"Hoechst &amp; DAPI\" SamplesPerPixel=\"1\"><ome:LightPath/></ome:Channel>"
        "<ome:Channel ID=\"Channel:0:1\" Name=\"&#71;FP\"/>"
        "<ome:TiffData IFD=\"1\" FirstZ=\"1\" PlaneCount=\"2\"><ome:UUID FileName=\"a.ome.tif\">urn:uuid:1</ome:UUID></ome:TiffData>"
        "<ome:TiffData FirstC=\"1\"/>"
        "</ome:Pixels></ome:Image>"
        "<ome:Image ID='Image:1'><ome:Pixels SizeC=\"7\"/></ome:Image></ome:OME>";
    const auto pixels = parseOmeXml(xml);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->dimensionOrder, "XYZCT");
    EXPECT_EQ(pixels->sizeX, 48);
    EXPECT_EQ(pixels->sizeC, 2);
    EXPECT_EQ(pixels->sizeZ, 3);
    ASSERT_EQ(pixels->channels.size(), 2u);
    // Names are compared after decoding: "&amp;" becomes '&', and "&#71;" below is character 71,
    // 'G', which makes "GFP".
    EXPECT_EQ(pixels->channels[0].name, "Hoechst & DAPI");
    EXPECT_EQ(pixels->channels[1].name, "GFP");
    ASSERT_EQ(pixels->tiffData.size(), 2u);
    // ifdGiven tells an IFD of 0 from one left out. The second TiffData gives just FirstC, so its
    // flag is false, its plane count unset and its file name empty.
    EXPECT_TRUE(pixels->tiffData[0].ifdGiven);
    EXPECT_EQ(pixels->tiffData[0].ifd, 1);
    EXPECT_EQ(pixels->tiffData[0].firstZ, 1);
    EXPECT_EQ(pixels->tiffData[0].planeCount, 2);
    EXPECT_EQ(pixels->tiffData[0].fileName, "a.ome.tif");
    EXPECT_FALSE(pixels->tiffData[1].ifdGiven);
    EXPECT_EQ(pixels->tiffData[1].firstC, 1);
    EXPECT_FALSE(pixels->tiffData[1].planeCount);
    EXPECT_TRUE(pixels->tiffData[1].fileName.empty());
}

TEST(OmeXml, TextThatIsNotOmeOrIsCutShortIsNoStack)
{
    // These texts are empty, another program's, unclosed, unquoted or plain noise, and one has a
    // character reference far beyond the last code point. The parser may answer with nothing or
    // with default sizes.
    for (const char* text : {"", "ImageJ=1.5\nimages=3", "<OME><Image>", "<OME><Pixels SizeC=\"3", "<OME><Pixels SizeC=3>",
                             "<<<>>>OME</", "<OME>&#99999999999999999999;<Pixels"}) {
        const auto pixels = parseOmeXml(text);
        // Either answer passes, but a size of 3 taken from a value whose quote is missing does
        // not.
        EXPECT_TRUE(!pixels || pixels->sizeC == 1) << text;
    }
    // Bad sizes do not spoil the element: SizeC is read as 4 while "-2" and "1e3" leave 1 in
    // place.
    const auto unquoted = parseOmeXml("<OME><Pixels SizeC=\"4\" SizeZ=\"-2\" SizeT=\"1e3\"/></OME>");
    ASSERT_TRUE(unquoted);
    EXPECT_EQ(unquoted->sizeC, 4);
    EXPECT_EQ(unquoted->sizeZ, 1) << "sizes that are not whole numbers keep their default";
    EXPECT_EQ(unquoted->sizeT, 1);
}

// A page as written: its samples per pixel, layout and kind. Every sample
// of page p, sample s holds the value mark(p, s), but for the pixel at
// x == p % Width whose samples are raised by 5000 (to tell a maximum over
// pages).
struct PageSpec {
    // Samples per pixel. They count from 0 here and in mark(), while the channels a request names
    // count from 1.
    int samples = 1;
    // True writes one whole plane per sample (R rows, then G rows), false interleaves the samples
    // within a row.
    bool planar = false;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::vector<std::uint16_t> extra; // ExtraSamples written; empty: none
};
// The size is small but leaves room for the checks: twelve columns keep the raised pixels of
// neighbouring pages apart, and a second row gives a place to look for a plain mark. omePixels()
// spells the same 12 and 5 in its XML, so a change here has to be made there too.
constexpr int Width = 12;
constexpr int Height = 5;
// Page 4, sample 1 gives 411. The values stay distinct while a page has at most ten samples, and
// stay under 5000 up to page 49, so a raised pixel (5000 more) exceeds the plain mark of every
// page written here; the highest page is 39, with 3901 and 8901.
std::uint16_t mark(int page, int sample) { return std::uint16_t(100 * page + 10 * sample + 1); }

// Returns void because the ASSERT macros leave the function with a plain return. A failed one ends
// this function and not the test that called it.
void writeStack(const std::string& path, const std::vector<PageSpec>& pages, const std::string& description)
{
    // Mode "w" starts the file afresh, which lets the table tests write case after case to one
    // path.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const PageSpec& spec = pages[p];
        // TIFFSetField takes variable arguments and cannot convert them, so each number is cast to
        // the type libtiff reads for that tag.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(Width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(Height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spec.samples));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        // As many rows per strip as the page has: one strip a page, or one for each sample when
        // the layout is planar.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(Height));
        // This tag takes a count and an array. libtiff checks the count against SamplesPerPixel,
        // which therefore has to be set earlier.
        if (!spec.extra.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(spec.extra.size()), spec.extra.data());
        // The description belongs to the whole stack and goes on the first page alone.
        if (p == 0 && !description.empty())
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
        // The raise depends on x and not on y, so the marked column runs down all rows: page 5,
        // sample 0 holds 5501 at x == 5 and 501 elsewhere.
        const auto value = [&](int x, int s) { return std::uint16_t(mark(int(p), s) + (x == int(p) % Width ? 5000 : 0)); };
        // In a planar file the rows of one sample are written together, and the last argument of
        // TIFFWriteScanline says which sample they belong to.
        if (spec.planar) {
            for (int s = 0; s < spec.samples; ++s)
                for (int y = 0; y < Height; ++y) {
                    std::vector<std::uint16_t> row(Width);
                    for (int x = 0; x < Width; ++x)
                        row[std::size_t(x)] = value(x, s);
                    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(s)), 1);
                }
        } else {
            // An interleaved row holds Width * samples values, with sample s of pixel x at x *
            // samples + s. With 3 samples, the second sample of pixel 2 is at index 7.
            for (int y = 0; y < Height; ++y) {
                std::vector<std::uint16_t> row(std::size_t(Width * spec.samples));
                for (int x = 0; x < Width; ++x)
                    for (int s = 0; s < spec.samples; ++s)
                        row[std::size_t(x * spec.samples + s)] = value(x, s);
                ASSERT_EQ(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0), 1);
            }
        }
        // Ends the page and starts an empty one. The tags do not carry over, which is why the loop
        // sets them again for each page.
        ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    }
    TIFFClose(tif);
}

// The pages are value-initialised, so they have PageSpec's defaults: one min-is-black sample and
// no ExtraSamples.
std::vector<PageSpec> greyPages(int count) { return std::vector<PageSpec>(std::size_t(count)); }

// Puts `attributes` inside the Pixels tag and `inside` between its tags. SizeX and SizeY are fixed
// to the pages writeStack() makes, so a case gives just the order and the sizes it is about.
std::string omePixels(const std::string& attributes, const std::string& inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\">"
           "<Image ID=\"Image:0\"><Pixels ID=\"Pixels:0\" Type=\"uint16\" SizeX=\"12\" SizeY=\"5\" "
        + attributes + ">" + inside + "</Pixels></Image></OME>";
}

// What one file and request should read: the page and sample whose mark
// the plane holds, or (page < 0) the maximum of those of `maxOver`.
struct PlaneCase {
    const char* what;
    std::vector<PageSpec> pages;
    std::string description;
    // What is asked for; a default request leaves the choice of plane to the code under test.
    PlaneRequest request;
    // Page and sample count from 0, as in mark(); -1 selects the check against `maxOver`.
    int page;
    int sample;
    std::vector<int> maxOver = {}; // pages whose maximum is read
    // The exact label expected for the chosen plane. It stays empty where a raw page or a plain
    // file leaves nothing to name.
    std::string label = "";
    // The note expected when a channel or plane was picked without being asked for; empty when the
    // request settled it.
    std::string note = "";
};

// The text is what a user would type: a channel number counted from 1, or a name.
PlaneRequest channel(const std::string& c)
{
    PlaneRequest r;
    r.channel = c;
    return r;
}
// z and t count from 0, although labels and messages count from 1: at("2", 2) is reported as
// "channel 2, z 3".
PlaneRequest at(const std::string& c, std::optional<int> z, std::optional<int> t = std::nullopt)
{
    PlaneRequest r = channel(c);
    r.z = z;
    r.time = t;
    return r;
}
// Asks for the maximum over the z planes and leaves `z` itself unset.
PlaneRequest zMax(const std::string& c)
{
    PlaneRequest r = channel(c);
    r.zMaximum = true;
    return r;
}

// Shared by the tests that write a TIFF before they read it.
class StackFiles : public ScratchFolder {};

TEST_F(StackFiles, EveryLayoutReadsThePlaneAskedFor)
{
    // A file of one page with n samples, for the cases where the channels lie within a page.
    const auto samples = [](int n, bool planar, std::vector<std::uint16_t> extra) {
        return std::vector<PageSpec>{PageSpec{n, planar, PHOTOMETRIC_MINISBLACK, extra}};
    };
    // Round brackets make three entries here. A min-is-black page has one sample of its own, so
    // three extra ones account for the four samples of the first two cases.
    const std::vector<std::uint16_t> threeUnspecified(3, EXTRASAMPLE_UNSPECIFIED);
    // Channels run fastest in ImageJ's page order: page = z * 2 + channel, both from 0. Channel 2
    // at z index 2 is page 2 * 2 + 1 = 5, and its maximum over z takes pages 1, 3 and 5.
    const std::string imageJ = "ImageJ=1.53t\nimages=6\nchannels=2\nslices=3\nhyperstack=true\nmode=grayscale\n";
    const std::string channelNames = "<Channel ID=\"Channel:0:0\" Name=\"Phase\" SamplesPerPixel=\"1\"/>"
                                     "<Channel ID=\"Channel:0:1\" Name=\"DAPI\" SamplesPerPixel=\"1\"/>";
    // OME cases follow DimensionOrder. For channel index 1 and z index 1 of a 2 by 3 stack, XYZCT
    // gives page 1 * 3 + 1 = 4 and XYCZT gives 1 * 2 + 1 = 3. TiffData elements override that by
    // naming the page, as in the stack stored backwards. In the last row the sizes multiply to
    // 2^96, past 64 bits, and the file is read as plain pages.
    const PlaneCase cases[] = {
        {"interleaved samples", samples(4, false, threeUnspecified), "", channel("2"), 0, 1, {}, "channel 2"},
        {"planar samples", samples(4, true, threeUnspecified), "", channel("4"), 0, 3, {}, "channel 4"},
        {"samples without ExtraSamples", samples(3, false, {}), "", channel("3"), 0, 2, {}, "channel 3"},
        {"the first channel unasked", samples(3, true, {}), "", {}, 0, 0, {}, "channel 1", "counting channel 1 of 3"},
        {"ImageJ's single page of samples", samples(3, false, {}), "ImageJ=1.53t\nimages=1\n", channel("2"), 0, 1, {},
         "channel 2"},
        {"ImageJ channel and slice", greyPages(6), imageJ, at("2", 2), 5, 0, {}, "channel 2, z 3"},
        {"ImageJ maximum over z", greyPages(6), imageJ, zMax("2"), -1, 0, {1, 3, 5}, "channel 2, z max"},
        {"ImageJ unasked", greyPages(6), imageJ, {}, 0, 0, {}, "channel 1, z 1", "counting channel 1 of 2, z 1 of 3"},
        {"OME in XYZCT order", greyPages(6),
         omePixels("DimensionOrder=\"XYZCT\" SizeC=\"2\" SizeZ=\"3\" SizeT=\"1\"", channelNames), at("dapi", 1), 4, 0,
         {}, "channel 2 (DAPI), z 2"},
        {"OME in XYCZT order", greyPages(6),
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\" SizeZ=\"3\" SizeT=\"1\"", channelNames + "<TiffData/>"),
         at("DAPI", 1), 3, 0, {}, "channel 2 (DAPI), z 2"},
        {"OME named unasked", greyPages(2), omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\"", channelNames), {}, 0, 0, {},
         "channel 1 (Phase)", "counting channel 1 of 2 (Phase)"},
        {"OME planes from a later page", greyPages(3),
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\"", "<TiffData IFD=\"1\" PlaneCount=\"2\"/>"), channel("1"), 1, 0, {}, "channel 1"},
        {"OME planes one TiffData each", greyPages(4),
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"1\" SizeT=\"2\"",
                   "<TiffData IFD=\"3\" FirstT=\"0\"/><TiffData IFD=\"2\" FirstT=\"1\"/>"),
         at("", std::nullopt, 1), 2, 0, {}, "time 2"},
        {"OME channels as samples", samples(2, false, {EXTRASAMPLE_UNSPECIFIED}),
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\"", channelNames + "<TiffData IFD=\"0\"/>"), channel("DAPI"), 0, 1, {},
         "channel 2 (DAPI)"},
        {"OME z-stack of samples", std::vector<PageSpec>(3, PageSpec{2, true, PHOTOMETRIC_MINISBLACK, {}}),
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\" SizeZ=\"3\"", ""), zMax("2"), -1, 1, {0, 1, 2},
         "channel 2, z max"},
        {"a raw page of a hyperstack", greyPages(6), imageJ, [] { PlaneRequest r; r.page = 4; return r; }(), 4, 0},
        {"a plain file's pages", greyPages(3), "", at("", 0), 0, 0},
        {"OME z planes stored backwards", greyPages(4),
         omePixels("DimensionOrder=\"XYZCT\" SizeZ=\"4\"",
                   "<TiffData IFD=\"3\"/><TiffData IFD=\"2\" FirstZ=\"1\"/><TiffData IFD=\"1\" FirstZ=\"2\"/>"
                   "<TiffData IFD=\"0\" FirstZ=\"3\"/>"),
         zMax(""), -1, 0, {3, 2, 1, 0}, "z max"},
        {"ImageJ planes of a channel far apart", greyPages(40),
         "ImageJ=1.53t\nimages=40\nchannels=20\nslices=2\nhyperstack=true\n", zMax("20"), -1, 0, {19, 39},
         "channel 20, z max"},
        {"ImageJ sizes past belief: plain pages", greyPages(2),
         "ImageJ=1\nimages=8\nchannels=4294967296\nslices=4294967296\nframes=4294967296\n", {}, 0, 0},
    };
    // A wrong plane shows in the samples themselves, since each page and sample has its own mark.
    // The label and note are checked apart from them.
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("stack.tif");
        writeStack(file, c.pages, c.description);
        const PlaneRead read = readRequestedPlane(file, c.request);
        // Kind and size are asserted first because the checks below index straight into the
        // samples.
        ASSERT_EQ(read.raster.kind, SampleKind::Grey);
        ASSERT_EQ(read.raster.width, Width);
        ASSERT_EQ(read.raster.height, Height);
        EXPECT_EQ(read.chosen.label, c.label);
        EXPECT_EQ(read.chosen.note, c.note);
        // Index 1 * 12 + 11 is the last pixel of the second row, which holds the plain mark, as
        // none of the single pages in the table is raised at column 11. Page 4 has 401 there and
        // 5401 at index 4.
        if (c.page >= 0) {
            EXPECT_EQ(read.raster.samples[1 * Width + 11], mark(c.page, c.sample));
            EXPECT_EQ(read.raster.samples[c.page % Width], mark(c.page, c.sample) + 5000);
        } else {
            // Every page's raised pixel is in the maximum, over the highest
            // page's mark elsewhere.
            for (int p : c.maxOver)
                EXPECT_EQ(read.raster.samples[p % Width], mark(p, c.sample) + 5000) << "page " << p;
            // Marks grow with the page number, so away from the raised columns the maximum is the
            // last page's mark: 3901 for pages 19 and 39.
            const int highest = *std::max_element(c.maxOver.begin(), c.maxOver.end());
            EXPECT_EQ(read.raster.samples[Width + 11], mark(highest, c.sample));
        }
    }
}

TEST_F(StackFiles, PlanesTheFileLacksAreRefusedNamingWhatItHas)
{
    // The third channel has no name, so messages must list it as a bare "3".
    const std::string names = "<Channel Name=\"Phase\"/><Channel Name=\"DAPI\"/><Channel/><Channel Name=\"Cy5\"/>";
    // Four channels by two z planes need the 8 pages written below, so these files are sound and
    // the request alone is at fault.
    const std::string ome4 = omePixels("DimensionOrder=\"XYCZT\" SizeC=\"4\" SizeZ=\"2\"", names);
    const std::string imageJ = "ImageJ=1.53t\nimages=4\nchannels=2\nslices=2\nhyperstack=true\n";
    struct Refusal {
        const char* what;
        std::vector<PageSpec> pages;
        std::string description;
        PlaneRequest request;
        // The start of the message expected after the file's path and ": ". The real message may
        // go on.
        std::string message;
    };
    // Set by hand because at() would also set a channel. Index 1 is the "time point 2" of the
    // message.
    PlaneRequest time2;
    time2.time = 1;
    // The rows go through channels, then planes. In the last one the second sample is unassociated
    // alpha, which leaves a single channel, so "2" is refused although the page has two samples.
    const Refusal refusals[] = {
        {"a channel past the last", greyPages(8), ome4, channel("5"), "no channel 5 (channels: 1 Phase, 2 DAPI, 3, 4 Cy5)"},
        {"a name not there", greyPages(8), ome4, channel("GFP"), "no channel named 'GFP' (channels: 1 Phase, 2 DAPI, 3, 4 Cy5)"},
        {"a colour of a grey stack", greyPages(8), ome4, channel("green"),
         "channel 'green' needs a colour picture; this one is grey (channels: 1 Phase, 2 DAPI, 3, 4 Cy5)"},
        {"a colour of a grey picture", greyPages(1), "", channel("red"),
         "channel 'red' needs a colour picture; this one is grey (channels: 1)"},
        {"a z plane past the stack", greyPages(4), imageJ, at("1", 2), "no z plane 3 (the stack has 2 z planes)"},
        {"a time point of a stack without", greyPages(4), imageJ, time2, "no time point 2 (the stack has 1 time point)"},
        {"z of plain pages", greyPages(3), "", at("", 1), "its 3 pages are not described as z planes or time points"},
        {"the maximum of plain pages", greyPages(3), "", zMax(""), "its 3 pages are not described"},
        {"alpha is no channel", {PageSpec{2, false, PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA}}}, "", channel("2"),
         "no channel 2 (channels: 1)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::string file = path("refused.tif");
        writeStack(file, r.pages, r.description);
        // Just PlaneRefused is caught. Another exception escapes the loop, and gtest reports it as
        // a failure.
        try {
            readRequestedPlane(file, r.request);
            ADD_FAILURE() << "read";
        } catch (const PlaneRefused& error) {
            // rfind with position 0 can match at the start alone, so a result of 0 means "starts
            // with".
            EXPECT_EQ(std::string(error.what()).rfind(file + ": " + r.message, 0), 0u) << error.what();
        }
    }
}

// Here the request is empty and the description is at fault. That has to arrive as a FileError,
// which a caller can tell from a PlaneRefused.
TEST_F(StackFiles, DescriptionsThatDoNotFitTheFileAreRefusedAsFileErrors)
{
    struct Broken {
        const char* what;
        int pages;
        std::string description;
        std::string message;
    };
    // Several rows push the sizes to the edge of 64 bits: 9223372036854775807 is the largest
    // signed value, so adding 1 to such an IFD, or doubling such a SizeZ, would overflow. The far
    // page's message is compared up to "(page " and no further. "XYCCT" names C twice and Z not at
    // all.
    const Broken broken[] = {
        {"more ImageJ images than pages", 2, "ImageJ=1.53t\nimages=4\nslices=4\n", "ImageJ stack of 4 images with only 2 pages"},
        {"an OME plane in another file", 2,
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\"",
                   "<TiffData FirstC=\"0\" IFD=\"0\"><UUID FileName=\"stack.ome.tif\"/></TiffData>"
                   "<TiffData FirstC=\"1\" IFD=\"0\"><UUID FileName=\"other.ome.tif\"/></TiffData>"),
         "OME-TIFF plane (channel 2, z 1, time 1) is not in this file"},
        {"an OME plane past the pages", 2, omePixels("DimensionOrder=\"XYCZT\" SizeC=\"3\"", ""),
         "OME-TIFF plane (channel 3, z 1, time 1) is not in this file (page 3 of 2)"},
        {"an OME page past any file", 2,
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\" SizeZ=\"9223372036854775807\"",
                   "<TiffData IFD=\"9223372036854775807\" FirstZ=\"4611686018427387904\" PlaneCount=\"2\"/>"),
         "does not fit pages of 1 sample"},
        {"an OME plane far past the pages", 2,
         omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\"", "<TiffData IFD=\"9223372036854775807\" PlaneCount=\"2\"/>"),
         "OME-TIFF plane (channel 1, z 1, time 1) is not in this file (page "},
        {"an unknown order", 2, omePixels("DimensionOrder=\"XYCCT\" SizeC=\"2\"", ""), "unknown DimensionOrder \"XYCCT\""},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        // The name matters: one case has a TiffData naming "stack.ome.tif", this file, beside one
        // naming another file.
        const std::string file = path("stack.ome.tif");
        writeStack(file, greyPages(b.pages), b.description);
        try {
            // Nothing is asked for, yet a description whose third channel has no page is refused.
            // A missing plane spoils the file even when it is not the one that would be read.
            readRequestedPlane(file, PlaneRequest{});
            ADD_FAILURE() << "read";
        } catch (const PlaneRefused&) {
            // Handlers are tried in order, so a PlaneRefused ends here and fails the test before
            // the FileError handler is considered.
            ADD_FAILURE() << "a broken file is not the user's request";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find(b.message), std::string::npos) << error.what();
        }
    }
    // A single name throughout is this file's, renamed or not.
    const std::string file = path("renamed.ome.tif");
    // The XML says "first.ome.tif" and the file is "renamed.ome.tif". As no second name appears,
    // both planes still belong to it.
    writeStack(file, greyPages(2),
               omePixels("DimensionOrder=\"XYCZT\" SizeC=\"2\"",
                         "<TiffData IFD=\"0\" PlaneCount=\"2\"><UUID FileName=\"first.ome.tif\"/></TiffData>"));
    // Index Width is x == 0 in the second row. Page 1 is raised at x == 1, so the plain mark 101
    // is expected.
    EXPECT_EQ(readRequestedPlane(file, channel("2")).raster.samples[Width], mark(1, 0));
}

TEST_F(StackFiles, ColourStacksKeepTheirColoursUnlessOneIsAsked)
{
    // Two RGB pages described as two z planes: the colours lie within a page and z runs across
    // pages.
    const std::string file = path("rgb.tif");
    writeStack(file, std::vector<PageSpec>(2, PageSpec{3, false, PHOTOMETRIC_RGB, {}}),
               "ImageJ=1.53t\nimages=2\nslices=2\nhyperstack=true\n");
    const StackLayout layout = readStackLayout(file);
    EXPECT_TRUE(layout.colour);
    // The trailing S stands for the samples within a pixel. The colours are an axis of their own
    // here and are not reported as C.
    EXPECT_EQ(layout.axes(), "ZYXS");
    EXPECT_EQ(layout.channelList(), "1 red, 2 green, 3 blue");

    PlaneRequest secondPlane;
    secondPlane.z = 1;
    const PlaneRead colour = readRequestedPlane(file, secondPlane);
    EXPECT_EQ(colour.raster.kind, SampleKind::Rgb);
    EXPECT_EQ(colour.chosen.label, "z 2");
    // The raster keeps three interleaved samples a pixel, so a row is 36 values and index 38 is
    // the blue sample of x == 0 in row 1: mark(1, 2), or 121.
    EXPECT_EQ(colour.raster.samples[3 * Width + 2], mark(1, 2));

    // A channel can be given by number or by colour name in either case. Together with a z maximum
    // it is split out as a grey plane: green is sample 1, so the raised pixels are 5011 from page
    // 0 and 5111 from page 1.
    for (const char* green : {"2", "GREEN"}) {
        const PlaneRead read = readRequestedPlane(file, zMax(green));
        EXPECT_EQ(read.raster.kind, SampleKind::Grey);
        EXPECT_EQ(read.raster.samples[0], mark(0, 1) + 5000);
        EXPECT_EQ(read.raster.samples[1], mark(1, 1) + 5000);
        EXPECT_EQ(read.chosen.label, "channel 2 (green), z max");
    }
    // A colour's name leaves the colours together for the threshold.
    EXPECT_EQ(readRequestedPlane(file, channel("green")).raster.kind, SampleKind::Rgb);
}

// An axis of size 1 is left out, so a default layout is plain "YX". The rest appear slowest first,
// time before z before channel.
TEST(StackLayouts, AxesNameWhatTheFileHolds)
{
    StackLayout layout;
    EXPECT_EQ(layout.axes(), "YX");
    layout.channels = 4;
    EXPECT_EQ(layout.axes(), "CYX");
    layout.slices = 5;
    layout.frames = 2;
    EXPECT_EQ(layout.axes(), "TZCYX");
}

TEST_F(StackFiles, TheCountReadsThePlaneAsked)
{
    // Two channels, two z planes: a threshold of 5000 keeps the one raised
    // pixel of each page read, so the maximum over z has two cells.
    const std::string file = path("count.tif");
    // Channel 2 is pages 1 and 3, raised at x == 1 and x == 3.
    writeStack(file, greyPages(4), "ImageJ=1.53t\nimages=4\nchannels=2\nslices=2\nhyperstack=true\n");
    ThresholdRule rule;
    // The smallest raised value is page 0's 5001 and the largest plain mark is 301, so this level
    // parts the two on each page.
    rule.level = 5000;
    PlaneRequest second = zMax("2");
    const CountSource source = readCountSource(file, second, rule);
    EXPECT_EQ(source.plane.label, "channel 2, z max");
    // White at 1 and 3 shows that both z planes of channel 2 were merged. Pages 0 and 2 would turn
    // x == 0 and x == 2 white, so the last two checks show that channel 1 stayed out.
    EXPECT_EQ(source.picture.pixel(1, 0), 0xFFFFFFu);
    EXPECT_EQ(source.picture.pixel(3, 0), 0xFFFFFFu);
    EXPECT_NE(source.picture.pixel(0, 0), 0xFFFFFFu);
    EXPECT_NE(source.picture.pixel(2, 0), 0xFFFFFFu);
}

} // namespace

namespace {

// The description fuzzer's corpus, replayed: every text parses or is no
// stack, and the sizes it gives are at least 1.
TEST(StackDescriptions, TheFuzzCorpusParses)
{
    const std::filesystem::path folder = fixture("fuzz/stack");
    int texts = 0, stacks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto bytes = fileBytes(entry.path().string());
        // Built from the byte range and not from a C string, so a zero byte does not cut the text
        // short.
        const std::string text(bytes.begin(), bytes.end());
        ++texts;
        // Both parsers see each text. One that satisfied both would be counted twice in `stacks`.
        if (const auto stack = parseImageJDescription(text)) {
            ++stacks;
            EXPECT_GE(stack->channels * stack->slices * stack->frames, 1) << entry.path();
        }
        if (const auto pixels = parseOmeXml(text)) {
            ++stacks;
            EXPECT_GE(pixels->sizeC * pixels->sizeZ * pixels->sizeT, 1) << entry.path();
        }
    }
    // These minimums keep the test from passing on an empty folder or on parsers that turn
    // everything down.
    EXPECT_GE(texts, 5);
    EXPECT_GE(stacks, 5);
}

} // namespace
