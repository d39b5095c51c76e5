// Runs lp and lpstat with an argument vector, the job's text fed from memory.
#include "lp_client.h"

#include <utility>

#include "platform/memory_file.h"
#include "platform/process.h"

namespace talvorin {

namespace {

// Runs one command to its end, with memory files as its standard streams. Both public functions
// come through here; AskLpstat also passes an environment of its own, while a null one leaves the
// start settings as they are. A nonzero start_error means that the command never ran, and the
// other results then keep their defaults.
ClientRun Run(const std::vector<std::string>& args, const std::string& input, bool keep_output,
              const std::vector<std::string>* environment)
{
    ClientRun run;
    MemoryFile in("PRINT-input");
    MemoryFile out("PRINT-output");
    MemoryFile err("PRINT-errors");
    run.start_error = in.error() != 0 ? in.error() : out.error() != 0 ? out.error() : err.error();
    if (run.start_error == 0) run.start_error = in.Fill(input);
    if (run.start_error != 0) return run;

    ProcessStart start;
    start.program = args.front();
    start.args = args;
    start.search_path = true;
    if (environment) start.environment = *environment;
    start.stdin_fd = in.fd();
    start.stdout_fd = keep_output ? out.fd() : -1;
    start.stderr_fd = err.fd();

    pid_t pid = -1;
    run.start_error = StartProcess(start, pid);
    if (run.start_error != 0) return run;
    // The outputs are read only after the exit, when they are complete.
    const int status = WaitForProcess(pid);
    run.succeeded = ExitedWithSuccess(status);
    if (keep_output) run.output = out.Contents();
    run.errors = err.Contents();
    return run;
}

}  // namespace

ClientRun RunClient(const std::vector<std::string>& args, const std::string& input, bool keep_output)
{
    return Run(args, input, keep_output, nullptr);
}

ClientRun AskLpstat(const std::string& option)
{
    std::vector<std::string> environment;
    for (std::string& entry : ProcessEnvironment()) {
        // Any inherited LC_ALL is dropped so that the one added below is the only entry; LC_ALL
        // outranks LANG and the other LC_ variables.
        if (!entry.starts_with("LC_ALL=")) environment.push_back(std::move(entry));
    }
    environment.emplace_back("LC_ALL=C");
    return Run({"lpstat", option}, std::string(), true, &environment);
}

}  // namespace talvorin
