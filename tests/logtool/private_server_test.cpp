// The tests' private PostgreSQL server leaves nothing behind when the program
// that started it is killed: its watchdog stops it and removes its folder;
// and where the watchdog was killed too, the next program's start does. The
// programs here keep their servers in a temporary folder of the test's own,
// out of reach of the other tests' clean-ups.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/cups_server.h"
#include "support/pty_harness.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

using namespace std::chrono_literals;

// Whether `pid` is a process that has not ended (a zombie has).
bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

template <typename Condition>
bool WaitFor(const Condition& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// tprog_postgres_holder, holding a server until it is killed.
struct Holder {
    pid_t pid = -1;
    int hold_fd = -1;  // its standard input
    std::string folder;
    pid_t server = -1;
    pid_t watchdog = -1;

    explicit Holder(const std::string& temporary)
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        ProcessStart start;
        start.program = ProgramPath("postgres_holder");
        start.args = {start.program};
        start.environment = EnvironmentWith({"TMPDIR=" + temporary});
        start.stdin_fd = in[0];
        start.stdout_fd = out[1];
        EXPECT_EQ(StartProcess(start, pid), 0);
        close(in[0]);
        close(out[1]);
        hold_fd = in[1];
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        std::istringstream(line) >> folder >> server >> watchdog;
    }
    ~Holder()
    {
        // Whatever the test came to, nothing of it stays.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (hold_fd >= 0) close(hold_fd);
        if (server > 0 && Running(server)) {
            kill(server, SIGQUIT);
            WaitFor([&] { return !Running(server); });
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    void Kill()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

TEST(PrivateServer, AKilledTestProgramLeavesNoServerBehind)
{
    namespace fs = std::filesystem;
    TempDir temporary;
    ASSERT_EQ(chmod(temporary.path().c_str(), 0711), 0);  // the server's account passes through
    Holder first(temporary.path());
    ASSERT_GT(first.server, 0) << "the holder did not start its server";
    ASSERT_TRUE(Running(first.server));
    ASSERT_TRUE(fs::exists(first.folder + "/data/postmaster.pid"));

    // Killed together with its watchdog: the server is left, stale.
    kill(first.watchdog, SIGKILL);
    first.Kill();
    EXPECT_TRUE(Running(first.server));

    Holder second(temporary.path());
    ASSERT_GT(second.server, 0) << "the second holder did not start its server";
    EXPECT_TRUE(WaitFor([&] { return !Running(first.server) && !fs::exists(first.folder); }))
        << "the stale server of " << first.folder << " was left";

    // Killed alone: its watchdog stops the server.
    second.Kill();
    EXPECT_TRUE(WaitFor([&] { return !Running(second.server) && !fs::exists(second.folder); }))
        << "the server of " << second.folder << " outlived its program";
}

}  // namespace
}  // namespace talvorin::testing
