/*
 * Extracts stack dimensions and plane placement from the text description of a TIFF page. The
 * ImageJ form is read as key=value lines; the OME form is pulled tag by tag through nextTag, with
 * a few state variables in parseOmeXml in place of a document tree. Both parsers are lenient: a
 * malformed number usually leaves the value as it was, and broken XML ends the scan with whatever
 * was gathered. Whether the numbers agree with each other and with the file is left to the layout
 * code that receives them.
 */
#include "analysis/stack/stack_metadata.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace isletrix {
namespace {

bool wholeNumber(std::string_view text, long long& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is trimmed for descriptions whose lines end in "\r\n", since the caller
    // splits at "\n" alone.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // `value` may have been written even when this returns false ("12x" leaves 12 in it), so
    // callers parse into a temporary.
    return !text.empty() && error == std::errc() && ptr == end && value >= 0;
}

// One start tag of an XML text: its local name (any namespace prefix
// dropped), its attributes, and whether it closes itself.
struct Tag {
    // The name and the attribute keys point into the scanned text, which must outlive the tag; the
    // values are copies because unescaping changes them.
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string>> attributes;
    bool closing = false;     // </name>
    bool selfClosing = false; // <name ... />

    const std::string* attribute(std::string_view wanted) const
    {
        // The first of several attributes with the same name wins. The pointer holds only until
        // the tag is reused for the next nextTag call.
        for (const auto& [key, value] : attributes)
            if (key == wanted)
                return &value;
        return nullptr;
    }
};

std::string_view localName(std::string_view name)
{
    // "ome:Pixels" becomes "Pixels", so files match whatever prefix they use.
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The five predefined entities and numeric references below 128; anything
// else is kept as written.
std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const auto semicolon = text.find(';', i);
        // A semicolon further off is not taken as ending an entity, so a bare ampersand stays as
        // text.
        if (semicolon == std::string_view::npos || semicolon - i > 8) {
            out += text[i];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semicolon - i - 1);
        char c = 0;
        if (entity == "amp")
            c = '&';
        else if (entity == "lt")
            c = '<';
        else if (entity == "gt")
            c = '>';
        else if (entity == "quot")
            c = '"';
        else if (entity == "apos")
            c = '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            // Decimal references only: "#65" gives 'A', while "#x41" fails the number test and
            // stays as written.
            long long code = 0;
            if (wholeNumber(entity.substr(1), code) && code > 0 && code < 128)
                c = char(code);
        }
        // 0 means nothing was recognised, which is why code 0 is not accepted above. Only the
        // ampersand is copied here; the following rounds copy the rest.
        if (c == 0) {
            out += text[i];
            continue;
        }
        out += c;
        // The loop's increment then steps past the semicolon. Output is not scanned again, so
        // "&amp;lt;" becomes "&lt;" and no further.
        i = semicolon;
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the tag starting at text[at] == '<'; moves `at` past it. False at
// the end or at text that is not a tag (comments, declarations and
// processing instructions are skipped).
bool nextTag(std::string_view text, std::size_t& at, Tag& tag)
{
    while (true) {
        // Text between tags is jumped over, so element content never reaches the caller.
        at = text.find('<', at);
        if (at == std::string_view::npos)
            return false;
        if (text.substr(at, 4) == "<!--") {
            // A comment is skipped to its own end mark, because it may contain '>' or whole tags
            // that must not be read.
            const auto end = text.find("-->", at + 4);
            if (end == std::string_view::npos)
                return false;
            at = end + 3;
            continue;
        }
        if (at + 1 < text.size() && (text[at + 1] == '?' || text[at + 1] == '!')) {
            const auto end = text.find('>', at);
            if (end == std::string_view::npos)
                return false;
            at = end + 1;
            continue;
        }
        break;
    }
    // Clears the attributes and flags of the previous tag, since the caller passes the same object
    // each time.
    tag = Tag{};
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameStart = i;
    while (i < text.size() && !isSpace(text[i]) && text[i] != '>' && text[i] != '/')
        ++i;
    tag.name = localName(text.substr(nameStart, i - nameStart));
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size())
            return false;
        if (text[i] == '>') {
            at = i + 1;
            return true;
        }
        // The slash of a closing tag was consumed before the name, so one found here marks a
        // self-closing element.
        if (text[i] == '/') {
            tag.selfClosing = true;
            ++i;
            continue;
        }
        const std::size_t keyStart = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/')
            ++i;
        const std::string_view key = localName(text.substr(keyStart, i - keyStart));
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=') {
            if (i == keyStart)
                ++i; // a stray character: step over it
            continue;
        }
        ++i;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        // An unquoted value ends the whole scan, not just this tag, since the caller stops at the
        // first false.
        if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
            return false;
        const char quote = text[i++];
        // The value runs to the matching quote, so '>', '/' and the other kind of quote may stand
        // inside it.
        const auto close = text.find(quote, i);
        if (close == std::string_view::npos)
            return false;
        tag.attributes.emplace_back(key, unescape(text.substr(i, close - i)));
        i = close + 1;
    }
    return false;
}

void readNumber(const Tag& tag, std::string_view name, long long& value)
{
    // An absent or unreadable attribute leaves `value` untouched, so whatever the caller put there
    // acts as the default.
    if (const std::string* text = tag.attribute(name)) {
        long long parsed = 0;
        if (wholeNumber(*text, parsed))
            value = parsed;
    }
}

} // namespace

std::optional<ImageJStack> parseImageJDescription(const std::string& text)
{
    if (text.rfind("ImageJ=", 0) != 0)
        return std::nullopt;
    ImageJStack stack;
    bool imagesGiven = false, slicesGiven = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view key = line.substr(0, equals);
            long long value = 0;
            // Zero is ignored like an unreadable number, leaving the earlier value. A key given
            // twice keeps its last usable value.
            if (wholeNumber(line.substr(equals + 1), value) && value >= 1) {
                if (key == "images") {
                    stack.images = value;
                    imagesGiven = true;
                } else if (key == "channels") {
                    stack.channels = value;
                } else if (key == "slices") {
                    stack.slices = value;
                    slicesGiven = true;
                } else if (key == "frames") {
                    stack.frames = value;
                }
            }
        }
        start = end + 1;
    }
    // A plain ImageJ stack says only how many images it has: its slices.
    if (imagesGiven && !slicesGiven && stack.channels == 1 && stack.frames == 1)
        stack.slices = stack.images;
    return stack;
}

std::optional<OmePixels> parseOmeXml(const std::string& text)
{
    const std::string_view xml(text);
    // A cheap way out for ordinary descriptions; text that merely mentions OME still needs an OME
    // start tag and a Pixels element to give a result.
    if (xml.find("OME") == std::string_view::npos)
        return std::nullopt;
    std::size_t at = 0;
    Tag tag;
    bool inOme = false;
    std::optional<OmePixels> pixels;
    OmeTiffData* openTiffData = nullptr; // a TiffData whose children are being read
    while (nextTag(xml, at, tag)) {
        if (tag.name == "OME" && !tag.closing) {
            inOme = true;
            continue;
        }
        if (!inOme)
            continue;
        // Everything before the first Pixels element is passed over, and the scan stops at its
        // end, so further images in the same description are not read.
        if (!pixels) {
            if (tag.name == "Pixels" && !tag.closing) {
                pixels.emplace();
                if (const std::string* order = tag.attribute("DimensionOrder"))
                    pixels->dimensionOrder = *order;
                readNumber(tag, "SizeX", pixels->sizeX);
                readNumber(tag, "SizeY", pixels->sizeY);
                readNumber(tag, "SizeC", pixels->sizeC);
                readNumber(tag, "SizeZ", pixels->sizeZ);
                readNumber(tag, "SizeT", pixels->sizeT);
                // A self-closing Pixels has no end tag to stop at; going on would take later
                // elements for its children.
                if (tag.selfClosing)
                    break;
            }
            continue;
        }
        // Inside the first Pixels element, up to its end.
        if (tag.name == "Pixels" && tag.closing)
            break;
        if (tag.name == "Channel" && !tag.closing) {
            OmeChannel channel;
            if (const std::string* name = tag.attribute("Name"))
                channel.name = *name;
            long long samples = 1;
            readNumber(tag, "SamplesPerPixel", samples);
            // The lower bound keeps omeLayout's channel counter moving forward, and the upper one
            // makes the value fit an int.
            channel.samplesPerPixel = int(std::max<long long>(1, std::min<long long>(samples, 65535)));
            pixels->channels.push_back(std::move(channel));
        } else if (tag.name == "TiffData") {
            if (tag.closing) {
                openTiffData = nullptr;
                continue;
            }
            OmeTiffData data;
            // Presence is recorded apart from the number, because omeLayout takes an element with
            // an IFD and no PlaneCount as one plane, not all of them.
            if (tag.attribute("IFD")) {
                data.ifdGiven = true;
                readNumber(tag, "IFD", data.ifd);
            }
            readNumber(tag, "FirstC", data.firstC);
            readNumber(tag, "FirstZ", data.firstZ);
            readNumber(tag, "FirstT", data.firstT);
            if (tag.attribute("PlaneCount")) {
                // A PlaneCount that cannot be read becomes 0, and the element then places no
                // planes.
                long long count = 0;
                readNumber(tag, "PlaneCount", count);
                data.planeCount = count;
            }
            pixels->tiffData.push_back(std::move(data));
            // The pointer is into the vector, and growth could move its elements; it stays valid
            // because each push is followed at once by this assignment.
            openTiffData = tag.selfClosing ? nullptr : &pixels->tiffData.back();
        } else if (tag.name == "UUID" && !tag.closing && openTiffData) {
            // The file name belongs to the TiffData element still open; a UUID elsewhere in Pixels
            // is ignored.
            if (const std::string* file = tag.attribute("FileName"))
                openTiffData->fileName = *file;
        }
    }
    return pixels;
}

} // namespace isletrix
