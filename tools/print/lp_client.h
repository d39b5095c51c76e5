// Running the print service's own clients, lp and lpstat, with an argument
// vector (never through a shell) and their output kept for a look.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talvorin {

struct ClientRun {
    int start_error = 0;      // errno of a failed start (ENOENT: no such command)
    bool succeeded = false;   // ran and exited with status 0
    bool stopped = false;     // ended by this process before its input was whole
    std::string output;       // standard output, when kept
    std::string errors;       // standard error
};

// Writes the client's standard input to `fd` as it is made; 0 when it is
// whole, else an errno. EPIPE: the client has stopped reading.
using InputFeed = std::function<int(int fd)>;

// Runs `args` (args[0] looked up on PATH) with what `feed` writes on its
// standard input, through a pipe: the input is never held whole. A feed that
// fails ends the client before it sees the end of its input (stopped), so that
// a part is never taken for the whole. Its standard output goes to ours unless
// `keep_output`.
ClientRun RunClient(const std::vector<std::string>& args, const InputFeed& feed, bool keep_output);

// Runs lpstat with `option` in the C locale, so that its words can be read.
ClientRun AskLpstat(const std::string& option);

}  // namespace talvorin
