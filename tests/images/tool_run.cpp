// Runs the screenimage tool as a real process and collects its output.
#include "tool_run.h"

#include "support/process_run.h"

namespace talvorin::testing {

ToolRun RunTool(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    std::vector<std::string> argv = {kScreenImageTool};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessRun run = RunProcess(argv, environment);
    return ToolRun{run.exit_code, run.out, run.err};
}

}  // namespace talvorin::testing
