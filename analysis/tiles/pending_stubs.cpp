// Stand-ins until the region readers and the tiled save land.
#include "analysis/files/region_reader.h"
#include "analysis/files/tiled_tiff_write.h"
#include <stdexcept>
namespace isletrix {
// Throws for every path, so no reader is returned and the options go unread.
std::unique_ptr<RegionReader> openRegionReader(const std::string& path, const ReadOptions&)
{
    throw FileError(path + ": not yet");
}
struct TiledTiffWriter::State {};
// Throws for every path, so no writer comes into being and the member bodies below are not
// reached.
TiledTiffWriter::TiledTiffWriter(const std::string& path, int, int, int) { throw SaveError(path + ": not yet"); }
TiledTiffWriter::~TiledTiffWriter() = default;
int TiledTiffWriter::tile() const { return 0; }
void TiledTiffWriter::writeTile(int, int, const Color*, std::size_t) {}
void TiledTiffWriter::commit() {}
}
