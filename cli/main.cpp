// isletrix-count: counts the cells of BMP pictures from the command line.

#include "count_options.h"
#include "count_runner.h"
#include "tile_steps.h"

#include "analysis/count/cell_count.h"
#include "analysis/files/file_save.h"

#include <csignal>
#include <limits>
#include <malloc.h>
#include <exception>
#include <iostream>
#include <new>
#include <unistd.h>

using namespace isletrix::cli;

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // Big buffers come and go at every step of a count; kept in the heap
    // rather than mapped afresh each time, a freed one is reused without
    // the kernel zeroing and mapping its pages again.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // Past the file-size limit a write then fails with EFBIG, which the save
    // reports, instead of the signal killing the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    const Command command = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    try {
        return std::visit(
            Overloaded{
                [](const ShowHelp&) {
                    std::cout << UsageText << '\n' << HelpText;
                    return 0;
                },
                [](const ShowVersion&) {
                    std::cout << "isletrix-count " ISLETRIX_VERSION "\n";
                    return 0;
                },
                [](const UsageError& error) {
                    std::cerr << "isletrix-count: " << error.message << '\n' << UsageText;
                    return 2;
                },
                [](const CsvCount& request) {
                    return countAsCsv(request, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
                },
                [](const TileRowsQuery& query) { return printTileRows(query, std::cout); },
                [](const TileHistogramStep& step) { return writeTileHistogram(step, std::cout); },
                [](const TileCountStep& step) { return writeTileCount(step, std::cout, std::cin); },
                [](const TileJoinStep& step) { return joinTileCounts(step, std::cout, std::cerr); },
                [](const SingleCount& request) {
                    const CountResult counted =
                        countPicture(request, false, &std::cerr, {&std::cerr, isatty(STDERR_FILENO) != 0});
                    if (counted.sizes && counted.sizes->estimated)
                        std::cout << "Cell diameter: " << diameterText(*counted.sizes)
                                  << " px (estimated)\n";
                    if (counted.leftOut > 0)
                        std::cout << counted.leftOut << (counted.leftOut == 1 ? " cell" : " cells")
                                  << " left out by the filter\n";
                    std::cout << isletrix::resultText(counted.cells) << '\n';
                    return 0;
                },
            },
            command);
    } catch (const TileRunRefused& error) {
        std::cerr << "isletrix-count: " << error.what() << '\n';
        return 2;
    } catch (const isletrix::PlaneRefused& error) {
        std::cerr << "isletrix-count: " << error.what() << '\n';
        return 2;
    } catch (const NotEnoughMemory& error) {
        std::cerr << "isletrix-count: " << error.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cerr << "isletrix-count: not enough memory\n";
    } catch (const isletrix::SaveError& error) {
        std::cerr << "isletrix-count: " << error.what() << '\n';
        // As if the signal had stopped the program, now that nothing is left behind.
        if (error.stopSignal() != 0)
            return 128 + error.stopSignal();
    } catch (const std::exception& error) {
        std::cerr << "isletrix-count: " << error.what() << '\n';
    }
    return 1;
}
