// Temporary files beside their destination, and their removal on an end from outside.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace talvorin {

namespace {

// Read by the handler: plain static storage, an empty name removes nothing.
char g_remove_path[PATH_MAX] = {};
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void OnEnd(int sig)
{
    if (g_remove_path[0] != '\0') unlink(g_remove_path);
    // SA_RESETHAND has put the default action back; the raised signal ends the process.
    raise(sig);
}

}  // namespace

int CreateFileBeside(const std::string& folder, const std::string& name, int& fd, std::string& path)
{
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (pattern.back() != '/') pattern += '/';
    pattern += "." + name + ".XXXXXX";
    if (pattern.size() >= sizeof g_remove_path) return ENAMETOOLONG;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');

    // No end between the file's making and the handlers that remove it.
    sigset_t ends;
    sigset_t previous;
    sigemptyset(&ends);
    for (const int sig : kEndSignals) sigaddset(&ends, sig);
    sigprocmask(SIG_BLOCK, &ends, &previous);
    fd = mkostemp(buffer.data(), O_CLOEXEC);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        path = buffer.data();
        std::memcpy(g_remove_path, buffer.data(), buffer.size());
        struct sigaction action{};
        action.sa_handler = OnEnd;
        action.sa_flags = SA_RESETHAND;
        action.sa_mask = ends;
        for (const int sig : kEndSignals) sigaction(sig, &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

void StopRemovingOnEnd()
{
    // Cleared first: a handler running now finds no name rather than half of one.
    g_remove_path[0] = '\0';
    for (const int sig : kEndSignals) signal(sig, SIG_DFL);
}

}  // namespace talvorin
