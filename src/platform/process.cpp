// Starting a program with posix_spawn and waiting for it, break signals put aside meanwhile.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace talvorin {

namespace {

// NUL-terminated pointer arrays over strings that outlive the start.
std::vector<char*> PointersTo(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    bool have_attributes = false;
    bool have_actions = false;

    ~SpawnSetup()
    {
        if (have_actions) posix_spawn_file_actions_destroy(&actions);
        if (have_attributes) posix_spawnattr_destroy(&attributes);
    }
};

// The program's own SIGINT and SIGQUIT handling, put aside while a child runs.
class BreakSignalsIgnored {
public:
    BreakSignalsIgnored()
    {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &saved_int_);
        sigaction(SIGQUIT, &ignore, &saved_quit_);
    }
    ~BreakSignalsIgnored()
    {
        sigaction(SIGINT, &saved_int_, nullptr);
        sigaction(SIGQUIT, &saved_quit_, nullptr);
    }
    BreakSignalsIgnored(const BreakSignalsIgnored&) = delete;
    BreakSignalsIgnored& operator=(const BreakSignalsIgnored&) = delete;

private:
    struct sigaction saved_int_{};
    struct sigaction saved_quit_{};
};

}  // namespace

int StartProcess(const ProcessStart& start, pid_t& pid)
{
    if (start.args.empty()) return EINVAL;
    std::vector<char*> argv = PointersTo(start.args);
    std::vector<char*> envp;
    if (start.environment) envp = PointersTo(*start.environment);
    char** env = start.environment ? envp.data() : environ;

    SpawnSetup setup;
    if (int rc = posix_spawnattr_init(&setup.attributes)) return rc;
    setup.have_attributes = true;
    if (int rc = posix_spawn_file_actions_init(&setup.actions)) return rc;
    setup.have_actions = true;

    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (start.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        if (int rc = posix_spawnattr_setpgroup(&setup.attributes, 0)) return rc;
    }
    if (int rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults)) return rc;
    if (int rc = posix_spawnattr_setsigmask(&setup.attributes, &none)) return rc;
    if (int rc = posix_spawnattr_setflags(&setup.attributes, flags)) return rc;

    const int redirects[3] = {start.stdin_fd, start.stdout_fd, start.stderr_fd};
    for (int target = 0; target < 3; ++target) {
        if (redirects[target] < 0) continue;
        if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, redirects[target], target)) return rc;
    }

    // glibc reports a failed exec as posix_spawn's result, so a missing or
    // unusable program is known here and not only from the child's status.
    const char* program = start.program.c_str();
    return start.search_path
               ? posix_spawnp(&pid, program, &setup.actions, &setup.attributes, argv.data(), env)
               : posix_spawn(&pid, program, &setup.actions, &setup.attributes, argv.data(), env);
}

int OpenInputPipe(int& read_end, int& write_end)
{
    signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    read_end = ends[0];
    write_end = ends[1];
    return 0;
}

void StopProcess(pid_t pid) { kill(pid, SIGKILL); }

int WaitForProcess(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

bool ExitedWithSuccess(int wait_status)
{
    return wait_status >= 0 && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::vector<std::string> ProcessEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

int RunProcessInForeground(const ProcessStart& start)
{
    // Ignored before the start, as system(3) does, so that a break typed at
    // that moment cannot end this process instead of the child.
    BreakSignalsIgnored ignored;
    pid_t pid = -1;
    if (const int rc = StartProcess(start, pid)) return rc;
    WaitForProcess(pid);
    return 0;
}

int OwnProgramPath(std::string& path)
{
    std::string bytes(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", bytes.data(), bytes.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == bytes.size()) return ENAMETOOLONG;
    bytes.resize(static_cast<size_t>(n));
    path = std::move(bytes);
    return 0;
}

int ReplaceProcess(const std::string& path, char* const* argv)
{
    execv(path.c_str(), argv);
    return errno;
}

}  // namespace talvorin
