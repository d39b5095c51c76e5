// Runs the screenimage tool as a real process, with its output collected.
#pragma once

#include <string>
#include <vector>

namespace talvorin::testing {

inline const std::string kScreenImageTool = std::string(TALVORIN_BUILD_DIR) + "/screenimage";

struct ToolRun {
    int exit_code = -1;  // -1: did not start or did not exit
    std::string out;
    std::string err;
};

// Runs the tool with `args`, environment `environment` (NAME=value entries,
// nothing else inherited) and no standard input.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {"LANG=C.UTF-8", "TERM=xterm"});

}  // namespace talvorin::testing
