// isletrix-count: counts the cells of BMP pictures from the command line.

#include "count_options.h"
#include "count_runner.h"

#include "analysis/count/cell_count.h"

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
                    return countAsCsv(request, std::cout, std::cerr, isatty(STDERR_FILENO) != 0) ? 0 : 1;
                },
                [](const SingleCount& request) {
                    const std::int64_t cells = countPicture(request);
                    std::cout << isletrix::resultText(cells) << '\n';
                    return 0;
                },
            },
            command);
    } catch (const std::bad_alloc&) {
        std::cerr << "isletrix-count: not enough memory for this picture\n";
    } catch (const std::exception& error) {
        std::cerr << "isletrix-count: " << error.what() << '\n';
    }
    return 1;
}
