// Running the print service's own clients, lp and lpstat, with an argument
// vector (never through a shell) and their output kept for a look.
#pragma once

#include <string>
#include <vector>

namespace talvorin {

struct ClientRun {
    int start_error = 0;      // errno of a failed start (ENOENT: no such command)
    bool succeeded = false;   // ran and exited with status 0
    std::string output;       // standard output, when kept
    std::string errors;       // standard error
};

// Runs `args` (args[0] looked up on PATH) with `input` on its standard input.
// Its standard output goes to ours unless `keep_output`.
ClientRun RunClient(const std::vector<std::string>& args, const std::string& input, bool keep_output);

// Runs lpstat with `option` in the C locale, so that its words can be read.
ClientRun AskLpstat(const std::string& option);

}  // namespace talvorin
