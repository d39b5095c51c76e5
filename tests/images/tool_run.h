// Runs the screenimage tool as a real process, with its output collected.
#pragma once

#include <string>
#include <vector>

#include "support/process_run.h"

namespace talvorin::testing {

inline const std::string kScreenImageTool = std::string(TALVORIN_BUILD_DIR) + "/screenimage";

// Runs the tool with `args`, environment `environment` (NAME=value entries,
// nothing else inherited) and no standard input.
ProcessRun RunTool(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {"LANG=C.UTF-8", "TERM=xterm"});

}  // namespace talvorin::testing
