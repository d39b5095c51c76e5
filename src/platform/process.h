// Starting another program and waiting for it: the system's command
// interpreter for the program, lp and lpstat for the print command; and a
// program run in place of this one (the log tool's helper programs).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace talvorin {

struct ProcessStart {
    std::string program;             // a path, or a name looked up on PATH (search_path)
    std::vector<std::string> args;   // the argument vector, args[0] included
    bool search_path = false;
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; none: this process's
    int stdin_fd = -1;               // -1: inherited
    int stdout_fd = -1;
    int stderr_fd = -1;
    bool own_process_group = false;  // a group of its own, out of reach of the terminal's signals
};

// Starts the program with the signals a newly started program expects (SIGINT,
// SIGQUIT, SIGTSTP, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ at their defaults,
// nothing blocked). Returns 0 and sets `pid`, or the errno of the failed start.
int StartProcess(const ProcessStart& start, pid_t& pid);

// A pipe to hand a started program its input as it is made (ProcessStart's
// stdin_fd: the read end), both ends closed on exec. From the first such pipe
// on, a write to a pipe whose reader has gone fails with EPIPE instead of
// ending this process.
int OpenInputPipe(int& read_end, int& write_end);

// Ends the started program `pid` at once (SIGKILL), whatever it is doing;
// WaitForProcess still collects it.
void StopProcess(pid_t pid);

// Waits until `pid` has ended and returns its wait status (-1 on failure).
int WaitForProcess(pid_t pid);

// Whether a wait status says the program exited, with status 0.
bool ExitedWithSuccess(int wait_status);

// This process's environment, one "NAME=value" an entry.
std::vector<std::string> ProcessEnvironment();

// The path of this process's own program file. Gives 0 or the errno.
int OwnProgramPath(std::string& path);

// Runs the program at `path` in place of this process, with `argv` (ended by
// a null pointer) and this environment. Returns only when it cannot, with the errno.
int ReplaceProcess(const std::string& path, char* const* argv);

// Starts the program and waits for it the way system(3) does: this process
// ignores SIGINT and SIGQUIT meanwhile (they reach the program at their
// defaults) and has its own handlers back afterwards. Returns 0 when the
// program ran, whatever its exit status, or the errno of the failed start.
int RunProcessInForeground(const ProcessStart& start);

}  // namespace talvorin
