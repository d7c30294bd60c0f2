// isletrix-read-bench FILE...: reads each picture file a few times and
// prints the best time and the process's peak resident memory, or the
// refusal. Run one file per process to see each file's own peak.

#include "analysis/files/picture_files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The process's peak resident memory in MB. Not getrusage: its peak carries
// over from the parent through fork and exec.
double peakResidentMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: isletrix-read-bench FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        double best = 1e300;
        std::string outcome;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            try {
                const isletrix::Raster raster = isletrix::readRaster(argv[i]);
                outcome = std::to_string(raster.width) + " x " + std::to_string(raster.height);
            } catch (const isletrix::FileError& e) {
                outcome = std::string("refused: ") + e.what();
            }
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("%s\t%.1f ms\t%.1f MB peak\t%s\n", argv[i], best, peakResidentMb(), outcome.c_str());
    }
    return 0;
}
