// Runs lp and lpstat with an argument vector, the job's text fed through a pipe as it is made.
#include "lp_client.h"

#include <utility>

#include "platform/files.h"
#include "platform/memory_file.h"
#include "platform/process.h"

namespace talvorin {

namespace {

ClientRun Run(const std::vector<std::string>& args, const InputFeed* feed, bool keep_output,
              const std::vector<std::string>* environment)
{
    ClientRun run;
    MemoryFile out("PRINT-output");
    MemoryFile err("PRINT-errors");
    run.start_error = out.error() != 0 ? out.error() : err.error();
    int read_end = -1;
    int write_end = -1;
    if (run.start_error == 0) run.start_error = OpenInputPipe(read_end, write_end);
    if (run.start_error != 0) return run;

    ProcessStart start;
    start.program = args.front();
    start.args = args;
    start.search_path = true;
    if (environment) start.environment = *environment;
    start.stdin_fd = read_end;
    start.stdout_fd = keep_output ? out.fd() : -1;
    start.stderr_fd = err.fd();

    pid_t pid = -1;
    run.start_error = StartProcess(start, pid);
    CloseFile(read_end);
    if (run.start_error != 0) {
        CloseFile(write_end);
        return run;
    }
    if (feed != nullptr && (*feed)(write_end) != 0) {
        // Ended before the pipe is closed: what it took so far never ends as a whole input.
        StopProcess(pid);
        run.stopped = true;
    }
    CloseFile(write_end);
    const int status = WaitForProcess(pid);
    run.succeeded = !run.stopped && ExitedWithSuccess(status);
    if (keep_output) run.output = out.Contents();
    run.errors = err.Contents();
    return run;
}

}  // namespace

ClientRun RunClient(const std::vector<std::string>& args, const InputFeed& feed, bool keep_output)
{
    return Run(args, &feed, keep_output, nullptr);
}

ClientRun AskLpstat(const std::string& option)
{
    std::vector<std::string> environment;
    for (std::string& entry : ProcessEnvironment()) {
        if (!entry.starts_with("LC_ALL=")) environment.push_back(std::move(entry));
    }
    environment.emplace_back("LC_ALL=C");
    return Run({"lpstat", option}, nullptr, true, &environment);
}

}  // namespace talvorin
