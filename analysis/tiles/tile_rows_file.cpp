/*
 * Writes the count of a run of tile rows as one flat series of bytes and reads it back. Nothing in
 * the bytes names a field, so encodeTileRows and decodeTileRows must go through them in the same
 * order, and a change to one needs the same change in the other. A list is its 64-bit length
 * followed by its items, and Reader holds each length against the bytes left before it makes room.
 * Numbers are copied as they lie in memory, so both sides need the same byte order.
 */
#include "analysis/tiles/tile_rows_file.h"

#include "analysis/files/file_error.h"

#include <cstring>
#include <type_traits>

namespace isletrix {

namespace {

constexpr char Magic[8] = {'I', 'S', 'L', 'T', 'R', 'O', 'W', '2'};

// A cell part's fields one by one: the struct's padding would carry
// whatever the heap held, and the same count would not give the same bytes.
template <class Visit>
void eachField(CellPart& part, Visit&& visit)
{
    // This order is the order in the bytes for both directions, as Writer and Reader both come
    // through here.
    visit(part.area), visit(part.sumX), visit(part.sumY), visit(part.perimeter), visit(part.intensitySum);
    visit(part.xMin), visit(part.yMin), visit(part.xMax), visit(part.yMax), visit(part.firstY);
    visit(part.intensityMin), visit(part.intensityMax);
}

// Five 64-bit and seven 32-bit fields, 68 bytes without padding. A field added to eachField must
// be counted here too, since parts() divides by this.
constexpr std::size_t CellPartBytes = 5 * 8 + 7 * 4;

class Writer {
public:
    template <class T>
    void value(const T& v)
    {
        // A struct with padding passes this check as well, so such a type has to be written field
        // by field.
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    // Being no template, this overload is chosen over the one below for cell parts, which would
    // copy them padding and all.
    void list(const std::vector<CellPart>& parts)
    {
        value(std::uint64_t(parts.size()));
        for (CellPart part : parts)
            eachField(part, [this](const auto& field) { value(field); });
    }
    template <class T>
    void list(const std::vector<T>& items)
    {
        value(std::uint64_t(items.size()));
        const auto* p = reinterpret_cast<const std::uint8_t*>(items.data());
        bytes.insert(bytes.end(), p, p + items.size() * sizeof(T));
    }
    std::vector<std::uint8_t> bytes;
};

class Reader {
public:
    // Both the bytes and the name are only referred to, so they must outlive the reader.
    Reader(std::span<const std::uint8_t> bytes, const std::string& name)
        : bytes_(bytes)
        , name_(name)
    {
    }
    template <class T>
    T value()
    {
        T v;
        take(&v, sizeof v);
        return v;
    }
    template <class T>
    std::vector<T> list()
    {
        const auto n = value<std::uint64_t>();
        // Dividing what is left, rather than multiplying n, cannot overflow. With 20 bytes left
        // and 8-byte items at most 2 fit, so a length of 3 is refused before the vector is made.
        if (n > (bytes_.size() - at_) / sizeof(T))
            broken();
        std::vector<T> items(n);
        take(items.data(), n * sizeof(T));
        return items;
    }
    std::vector<CellPart> parts()
    {
        const auto n = value<std::uint64_t>();
        if (n > (bytes_.size() - at_) / CellPartBytes)
            broken();
        std::vector<CellPart> items(n);
        for (CellPart& part : items)
            eachField(part, [this](auto& field) { field = value<std::remove_reference_t<decltype(field)>>(); });
        return items;
    }
    void take(void* to, std::size_t n)
    {
        // at_ moves only after this check and so never passes the end, which keeps the subtraction
        // from wrapping.
        if (n > bytes_.size() - at_)
            broken();
        if (n == 0) // an empty list's storage may be no storage at all
            return;
        std::memcpy(to, bytes_.data() + at_, n);
        at_ += n;
    }
    bool ended() const { return at_ == bytes_.size(); }
    [[noreturn]] void broken() const { throw FileError(name_ + ": not a whole count of tile rows"); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    const std::string& name_;
};

} // namespace

std::vector<std::uint8_t> encodeTileRows(const TileRowsCount& counted)
{
    Writer out;
    for (char c : Magic)
        out.value(c);
    out.value(std::int32_t(counted.grid.width));
    out.value(std::int32_t(counted.grid.height));
    out.value(std::int32_t(counted.grid.tile));
    out.value(std::int32_t(counted.firstRow));
    out.value(std::int32_t(counted.rows));
    out.value(std::int64_t(counted.closedCount));
    out.value(std::uint8_t(counted.blackAndWhite));
    out.list(counted.closed);
    out.list(counted.closedFirsts);
    // Tiles carry no position: joinRows takes it from their order, row by row from firstRow.
    out.value(std::uint64_t(counted.tiles.size()));
    for (const TileSeams& tile : counted.tiles) {
        out.list(tile.open);
        out.list(tile.top);
        out.list(tile.bottom);
        out.list(tile.left);
        out.list(tile.right);
    }
    // A member is not moved from by a plain return, so without std::move the whole buffer would be
    // copied.
    return std::move(out.bytes);
}

TileRowsCount decodeTileRows(std::span<const std::uint8_t> bytes, const std::string& name)
{
    Reader in(bytes, name);
    for (char c : Magic)
        if (in.value<char>() != c)
            in.broken();
    TileRowsCount counted;
    counted.grid.width = in.value<std::int32_t>();
    counted.grid.height = in.value<std::int32_t>();
    counted.grid.tile = in.value<std::int32_t>();
    // The grid's across() and down() divide by the tile side, so 0 must not get through.
    if (counted.grid.width < 1 || counted.grid.height < 1 || counted.grid.tile < 1)
        in.broken();
    counted.firstRow = in.value<std::int32_t>();
    counted.rows = in.value<std::int32_t>();
    counted.closedCount = in.value<std::int64_t>();
    counted.blackAndWhite = in.value<std::uint8_t>() != 0;
    counted.closed = in.parts();
    counted.closedFirsts = in.list<std::uint64_t>();
    const auto tiles = in.value<std::uint64_t>();
    // Each tile takes at least its five list lengths, 40 bytes, so more tiles than bytes cannot be
    // real, and resize is spared a huge number. Whether the tiles fill the rows is checked in
    // joinRows.
    if (counted.firstRow < 0 || counted.rows < 0 || tiles > bytes.size())
        in.broken();
    counted.tiles.resize(tiles);
    // With three open parts a side may hold 0 to 3, and a 4 is refused.
    for (TileSeams& tile : counted.tiles) {
        tile.open = in.parts();
        tile.top = in.list<std::uint32_t>();
        tile.bottom = in.list<std::uint32_t>();
        tile.left = in.list<std::uint32_t>();
        tile.right = in.list<std::uint32_t>();
        // A side names only the tile's own open parts.
        for (const std::vector<std::uint32_t>* side : {&tile.top, &tile.bottom, &tile.left, &tile.right})
            for (std::uint32_t at : *side)
                if (at > tile.open.size())
                    in.broken();
    }
    if (!in.ended())
        in.broken();
    return counted;
}

} // namespace isletrix
