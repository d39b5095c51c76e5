// Runs a command to its end with its output kept in files of a scratch folder.
#include "support/process_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testbed/temp_dir.h"

// POSIX has the program declare this variable itself; no header need do it.
extern char** environ;

namespace talvorin::testing {
namespace {

// The pointers lead into the strings, which must stay alive and unchanged until exec. The null at
// the end is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Output goes to files rather than pipes, so a command that writes a lot cannot block while the
// parent just waits for it.
ProcessRun Run(std::vector<std::string> argv, char** envp, const std::string& folder)
{
    TempDir scratch;
    const std::string out_path = scratch.File("out");
    const std::string err_path = scratch.File("err");
    // Made before the fork, so that the child need not allocate memory.
    std::vector<char*> args = Pointers(argv);

    ProcessRun run;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 tells a failed setup from 127, a failed exec; both reach the caller as the exit
        // code.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvpe(args[0], args.data(), envp);
        _exit(127);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A command ended by a signal keeps the -1.
    if (waited == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.out = ReadFile(out_path);
    run.err = ReadFile(err_path);
    return run;
}

}  // namespace

ProcessRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      const std::string& folder)
{
    std::vector<std::string> entries = environment;
    std::vector<char*> envp = Pointers(entries);
    return Run(argv, envp.data(), folder);
}

ProcessRun RunProcess(const std::vector<std::string>& argv) { return Run(argv, environ, ""); }

}  // namespace talvorin::testing
