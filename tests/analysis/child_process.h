#pragma once

// Tests that must act as another user or in a namespace of their own do it
// in a child process, which leaves the test's own process as it was.

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace isletrix::testing_files {

// The unprivileged user and group a test as root acts as.
inline constexpr uid_t Nobody = 65534;
inline constexpr gid_t NoGroup = 65534;

// Runs `action` in a child process and returns what it returned.
inline std::string inChild(const std::function<std::string()>& action)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        std::string message;
        try {
            message = action();
        } catch (const std::exception& e) {
            message = e.what();
        }
        (void)!::write(pipeEnds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, std::size_t(n));
    ::close(pipeEnds[0]);
    ::waitpid(pid, nullptr, 0);
    return message;
}

} // namespace isletrix::testing_files
