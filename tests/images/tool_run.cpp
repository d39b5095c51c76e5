// Runs the screenimage tool as a real process and collects its output.
#include "tool_run.h"

namespace talvorin::testing {

ProcessRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    std::vector<std::string> argv = {kScreenImageTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, environment);
}

}  // namespace talvorin::testing
