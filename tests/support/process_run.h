// Runs a command to its end as a real process and keeps what it wrote: for
// tests of the tools and of the package, which look at exit codes and output.
#pragma once

#include <string>
#include <vector>

namespace talvorin::testing {

struct ProcessRun {
    int exit_code = -1;  // -1: did not start or did not exit
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH when it names no folder) with the rest of
// `argv`, the environment `environment` ("NAME=value", nothing else
// inherited), standard input from /dev/null, in `folder` (empty: here).
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      const std::string& folder = "");

// The same with this process's own environment.
ProcessRun RunProcess(const std::vector<std::string>& argv);

}  // namespace talvorin::testing
