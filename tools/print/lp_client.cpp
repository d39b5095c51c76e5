// Runs lp and lpstat with an argument vector, the job's text fed from memory.
#include "lp_client.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/all_bytes.h"
#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace talvorin {

namespace {

// An anonymous in-memory file: the job's text is ready before lp starts, so
// lp reads it at its own pace and cannot block on us while we wait for it.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {}
    ~MemoryFile()
    {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }

    bool Fill(const std::string& bytes)
    {
        size_t written = 0;
        return WriteAllBytes(fd_, bytes.data(), bytes.size(), written) == 0 && SetPosition(fd_, 0) == 0;
    }

    // What was written to the file from its start; a failed read keeps what came before it.
    std::string Contents() const
    {
        std::string bytes;
        if (SetPosition(fd_, 0) == 0) ReadToEnd(fd_, bytes);
        return bytes;
    }

private:
    int fd_;
};

ClientRun Run(const std::vector<std::string>& args, const std::string& input, bool keep_output,
              const std::vector<std::string>* environment)
{
    ClientRun run;
    MemoryFile in("PRINT-input");
    MemoryFile out("PRINT-output");
    MemoryFile err("PRINT-errors");
    if (in.fd() < 0 || out.fd() < 0 || err.fd() < 0 || !in.Fill(input)) {
        run.start_error = errno ? errno : EIO;
        return run;
    }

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
    const int status = WaitForProcess(pid);
    run.succeeded = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "LC_ALL=", 7) != 0) environment.emplace_back(*entry);
    }
    environment.emplace_back("LC_ALL=C");
    return Run({"lpstat", option}, std::string(), true, &environment);
}

}  // namespace talvorin
