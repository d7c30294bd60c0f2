#include "count_runner.h"

#include "analysis/files/bmp.h"
#include "analysis/count/cell_count.h"

#include <ostream>
#include <stdexcept>
#include <string>

namespace isletrix::cli {

namespace {

std::string sizeText(const Picture& p)
{
    return std::to_string(p.width()) + " x " + std::to_string(p.height());
}

} // namespace

std::int64_t countPicture(const SingleCount& request)
{
    Picture work = readBmpFile(request.picture);
    if (request.lines.empty()) {
        // The blank lines picture is only its frame: no need to build it.
        frameWorkPicture(work, work.width(), work.height());
    } else {
        const Picture lines = readBmpFile(request.lines);
        if (lines.width() != work.width() || lines.height() != work.height())
            throw std::runtime_error(request.lines + ": the lines picture is " + sizeText(lines) + ", but " +
                                     request.picture + " is " + sizeText(work));
        prepareWorkPicture(work, lines);
    }
    FillColorSource colors(request.seed.value_or(FillColorSource::clockSeed()));
    const std::int64_t cells = scanCells(work, colors);
    if (!request.save.empty())
        writeBmpFile(work, request.save);
    return cells;
}

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

bool countAsCsv(const CsvCount& request, std::ostream& out, std::ostream& err, bool showProgress)
{
    bool allCounted = true;
    out << "file,cells\n";
    const std::size_t total = request.pictures.size();
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& picture = request.pictures[i];
        if (showProgress)
            err << "\r[" << (i + 1) << "/" << total << "] " << picture << "\x1b[K" << std::flush;
        try {
            SingleCount single;
            single.picture = picture;
            single.seed = 0; // colours are not kept, so any fixed seed will do
            const std::int64_t cells = countPicture(single);
            out << csvField(picture) << ',' << cells << '\n' << std::flush;
        } catch (const std::exception& error) {
            if (showProgress)
                err << "\r\x1b[K";
            err << "isletrix-count: " << error.what() << '\n';
            allCounted = false;
        }
    }
    if (showProgress)
        err << "\r\x1b[K" << std::flush;
    return allCounted;
}

} // namespace isletrix::cli
