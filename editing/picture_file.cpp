/*
 * Encodes a picture fully in memory and then writes it out in one go, the name's extension alone
 * choosing between PNG and BMP.
 */
#include "picture_file.h"

#include "analysis/files/bmp.h"
#include "analysis/files/picture_files.h"

#include <QSaveFile>

#include <filesystem>
#include <stdexcept>

namespace isletrix {

bool hasBmpExtension(const std::string& path)
{
    return pictureFormatOfName(path) == PictureFormat::Bmp;
}

bool hasPngExtension(const std::string& path)
{
    return pictureFormatOfName(path) == PictureFormat::Png;
}

std::string withBmpExtension(const std::string& path)
{
    // Any extension counts: "a.tif" stays as it is, "a" becomes "a.bmp".
    return std::filesystem::path(path).has_extension() ? path : path + ".bmp";
}

void savePictureFile(const Picture& picture, const std::string& path)
{
    const std::vector<std::uint8_t> bytes = hasPngExtension(path) ? encodePng(picture) : encodeBmp(picture);
    QSaveFile file(QString::fromStdString(path));
    // Reads the error at the step that failed; throwing before commit() makes QSaveFile discard
    // its temporary file.
    const auto fail = [&] {
        throw std::runtime_error(path + ": " + file.errorString().toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    // A short write counts as a failure too.
    if (file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()))
        != qint64(bytes.size()))
        fail();
    if (!file.commit())
        fail();
}

} // namespace isletrix
