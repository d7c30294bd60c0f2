/*
 * Encoding returns an empty vector for every picture, while writing throws BmpError.
 */
#include "bmp.h"
// Writer: being written.
namespace isletrix {
std::vector<std::uint8_t> encodeBmp(const Picture&) { return {}; }
void writeBmpFile(const Picture&, const std::string& path) { throw BmpError(path + ": BMP writing is not available yet"); }
}
