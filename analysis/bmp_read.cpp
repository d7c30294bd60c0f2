/*
 * Both functions throw BmpError on every call, the caller's path or name opening the message.
 */
#include "bmp.h"
// Reader: being written.
namespace isletrix {
Picture readBmpFile(const std::string& path) { throw BmpError(path + ": BMP reading is not available yet"); }
Picture decodeBmp(std::span<const std::uint8_t>, const std::string& name) { throw BmpError(name + ": BMP reading is not available yet"); }
}
