#pragma once

#include "analysis/files/file_save.h"

#include <csignal>
#include <iterator>

namespace isletrix::cli {

extern "C" inline void stopSave(int signal)
{
    isletrix::requestSaveStop(signal);
}

// While alive, SIGINT and SIGTERM ask the save to stop, so that it can remove
// its temporary file; otherwise they stop the program at once, as usual.
class SaveSignals {
public:
    SaveSignals()
    {
        isletrix::takeSaveStop();
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            struct sigaction stop {};
            stop.sa_handler = stopSave;
            sigemptyset(&stop.sa_mask);
            ::sigaction(Signals[i], nullptr, &old_[i]);
            // A signal the program was started to ignore stays ignored.
            if (old_[i].sa_handler != SIG_IGN)
                ::sigaction(Signals[i], &stop, nullptr);
        }
    }
    ~SaveSignals() { restore(); }
    SaveSignals(const SaveSignals&) = delete;
    SaveSignals& operator=(const SaveSignals&) = delete;

    // After a save that ended well: a signal that came too late to stop it
    // still stops the program.
    void finish()
    {
        restore();
        if (const int signal = isletrix::takeSaveStop())
            std::raise(signal);
    }

private:
    void restore()
    {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &old_[i], nullptr);
    }

    static constexpr int Signals[] = {SIGINT, SIGTERM};
    struct sigaction old_[std::size(Signals)] {};
};

} // namespace isletrix::cli
