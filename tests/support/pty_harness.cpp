// Runs a program in a pseudo-terminal of its own, looked at through a terminal emulator.
#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvorin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Less than a whole millisecond counts as 0, and a deadline gone by gives 0 too. A negative number
// must not get out, since poll would take it as a wait without end.
int MillisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// The flags are read first, so that the others stay as they are.
void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Without a "=" the search gives npos and the whole entry is the name: "TERM=xterm" and "TERM"
// both give "TERM".
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// "TERM=dumb" replaces the entry in its place or adds it, "TERM=" sets it empty, and "TERM" with
// no "=" takes it out. Taking out what is not there does nothing.
void SetEntry(std::vector<std::string>& env, const std::string& entry)
{
    const std::string name = NameOf(entry);
    const bool removal = entry.find('=') == std::string::npos;
    auto it = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return NameOf(e) == name; });
    if (removal) {
        if (it != env.end()) env.erase(it);
    } else if (it != env.end()) {
        *it = entry;
    } else {
        env.push_back(entry);
    }
}

// Starts from a fixed set rather than from the test's own environment, so that a variable in
// somebody's shell does not change what a run does.
std::vector<std::string> BuildEnvironment(const PtyOptions& options)
{
    const char* path = std::getenv("PATH");
    // The build folder comes first, so a program built there is found before an installed one of
    // the same name.
    std::vector<std::string> env = {
        std::string("PATH=") + TALVORIN_BUILD_DIR + ":" + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin"),
        "TERM=xterm-256color",
        "LANG=C.UTF-8",
    };
    // What a login leaves the program and what the sanitizer builds need to report.
    for (const char* name : {"HOME", "USER", "LOGNAME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    // Changes work by name and in order, so a later one wins. The raw entries come after them and
    // are added untouched, which lets a test pass a name twice or an entry without "=".
    for (const std::string& change : options.env_changes) SetEntry(env, change);
    for (const std::string& raw : options.raw_env) env.push_back(raw);
    return env;
}

std::string ValueOf(const std::vector<std::string>& env, const std::string& name)
{
    // An entry that is just the name is passed over: substr from beyond its end would throw. The
    // first entry of a name counts, and an empty value looks the same as none.
    for (const std::string& entry : env)
        if (NameOf(entry) == name && entry.size() > name.size()) return entry.substr(name.size() + 1);
    return {};
}

// argv[0] as execve wants it: looked up on the child's PATH when it names no folder.
std::string ResolveProgram(const std::string& program, const std::vector<std::string>& env)
{
    if (program.find('/') != std::string::npos) return program;
    const std::string path = ValueOf(env, "PATH");
    size_t start = 0;
    // The "<=" lets an empty last piece count, which by custom means the current folder. "/bin:"
    // has 5 characters: the first round looks in "/bin" and sets start to 5, the second takes ""
    // as ".", and start 6 ends the loop.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    // Found nowhere, the name is left for execve to judge, and its failure comes back through the
    // error pipe as step 4.
    return program;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// What went wrong in the child before exec, sent up the error pipe.
struct ChildError {
    // An index into kChildSteps, from 1 to 4; 0 is not sent.
    int step;
    // The errno of the failed call, put into words by the parent, where strerror may be used.
    int error;
};
// The order must match the step numbers Launch passes to ChildFail.
constexpr const char* kChildSteps[] = {"", "changing to the working folder", "opening standard input",
                                       "opening standard output", "starting the program"};

[[noreturn]] void ChildFail(int pipe_fd, int step)
{
    // errno is taken before the write, which could change it.
    const ChildError report{step, errno};
    [[maybe_unused]] ssize_t n = write(pipe_fd, &report, sizeof report);
    // Not exit: the child is a copy of the test program, whose exit handlers and unwritten buffers
    // must not run or be flushed a second time.
    _exit(127);
}

}  // namespace

std::string TestNameOfTerm(std::string term)
{
    // GoogleTest takes no empty name for a parameterised test, and no "-" in one: "xterm-256color"
    // becomes "xterm_256color".
    if (term.empty()) return "none";
    for (char& c : term) {
        if (c == '-') c = '_';
    }
    return term;
}

std::string ProgramPath() { return TALVORIN_BINARY; }

std::string ProgramPath(const std::string& test_program)
{
    return std::string(TALVORIN_PROGRAMS_DIR) + "/tprog_" + test_program;
}

// ---------------------------------------------------------------- options

PtyOptions PtyOptions::Run(std::vector<std::string> argv)
{
    // The setters below change the options in place and return them, so that a test can chain them
    // after Run or Shell.
    PtyOptions options;
    options.argv = std::move(argv);
    return options;
}

// The process watched is then the shell: its exit status is the one reported, and signals sent go
// to it.
PtyOptions PtyOptions::Shell(const std::string& script) { return Run({"/bin/sh", "-c", script}); }

PtyOptions& PtyOptions::In(std::string dir)
{
    working_dir = std::move(dir);
    return *this;
}

PtyOptions& PtyOptions::Size(int row_count, int column_count)
{
    rows = row_count;
    columns = column_count;
    return *this;
}

PtyOptions& PtyOptions::Env(const std::string& name, const std::string& value) { return Env(name + "=" + value); }

PtyOptions& PtyOptions::Env(const std::string& entry)
{
    env_changes.push_back(entry);
    return *this;
}

PtyOptions& PtyOptions::Unset(const std::string& name)
{
    // A bare name, which SetEntry takes as a removal.
    env_changes.push_back(name);
    return *this;
}

PtyOptions& PtyOptions::StdinFrom(std::string file)
{
    // When a pipe is asked for as well, the child takes the file.
    stdin_file = std::move(file);
    return *this;
}

PtyOptions& PtyOptions::StdinPipe()
{
    stdin_pipe = true;
    return *this;
}

PtyOptions& PtyOptions::StdoutTo(std::string file)
{
    // This wins over a descriptor given with StdoutToDescriptor. The terminal stays on descriptor
    // 2 either way.
    stdout_file = std::move(file);
    return *this;
}

PtyOptions& PtyOptions::StdoutToDescriptor(int fd)
{
    stdout_fd = fd;
    return *this;
}

PtyOptions& PtyOptions::NoAnswers()
{
    answer_queries = false;
    return *this;
}

PtyOptions& PtyOptions::AnswersAfter(int delay_ms)
{
    answer_delay_ms = delay_ms;
    return *this;
}

PtyOptions& PtyOptions::NoPositionAnswers()
{
    answer_position = false;
    return *this;
}

PtyOptions& PtyOptions::NotUtf8()
{
    utf8_terminal = false;
    return *this;
}

PtyOptions& PtyOptions::SetUpTerminal(std::string bytes)
{
    terminal_setup = std::move(bytes);
    return *this;
}

// ---------------------------------------------------------------- exit status

std::string ExitStatus::Describe() const
{
    switch (kind) {
    case Kind::Running:
        return "still running";
    case Kind::Exited:
        return "exited with status " + std::to_string(value);
    case Kind::Signalled:
        return std::string("ended by signal ") + std::to_string(value) + " (" + strsignal(value) + ")";
    }
    // Reached just when kind holds none of its named values.
    return "?";
}

void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.Describe(); }

// ---------------------------------------------------------------- the run

PtyHarness::~PtyHarness()
{
    if (pid_ > 0) {
        // The program leads a process group of its own; whatever it started
        // and left behind goes with it. Its pid is not free until reaped below.
        kill(-pid_, SIGKILL);
        if (!exited_) kill(pid_, SIGKILL);
        // CheckExit leaves an ended program as a zombie, so the reaping is done here in either
        // case.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (stdin_pipe_ >= 0) close(stdin_pipe_);
    if (ack_fd_ >= 0) close(ack_fd_);
}

void ChildLink::Say(const std::string& line) const
{
    // Sent to descriptor 2, which Launch ties to the terminal even when standard output goes
    // elsewhere. The two marks let FeedOutput lift the line out of the ordinary output, so the
    // line itself must not hold the end mark.
    const std::string marked = std::string(kMessageStart) + line + kMessageEnd;
    size_t done = 0;
    while (done < marked.size()) {
        const ssize_t n = write(2, marked.data() + done, marked.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // The child has nowhere to report this; the test sees it as a message that does not
            // come.
            return;
        }
    }
}

void ChildLink::WaitAck() const
{
    char byte = 0;
    // End of file ends the wait as well, so a function does not hang once the harness has gone.
    while (read(ack_fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

bool PtyHarness::Start(const PtyOptions& options)
{
    if (options.argv.empty()) {
        ADD_FAILURE() << "PtyHarness::Start without a program";
        return false;
    }
    return Launch(options, nullptr);
}

bool PtyHarness::StartFunction(const PtyOptions& options, const std::function<void(const ChildLink&)>& body)
{
    // The pointer to the body is what tells Launch to call a function instead of running a
    // program.
    return Launch(options, &body);
}

bool PtyHarness::Launch(const PtyOptions& options, const std::function<void(const ChildLink&)>* body)
{
    // The pid is kept after the program has ended, so one harness serves one run.
    if (pid_ > 0) {
        ADD_FAILURE() << "PtyHarness::Start called twice";
        return false;
    }
    // A pipe whose reader has gone must not end the test program.
    signal(SIGPIPE, SIG_IGN);

    // The terminal is brought into its starting state before the program exists. Replies the setup
    // provokes are thrown away, or the program would read answers to questions it did not ask, and
    // the cursor is noted after the setup, as the program finds it.
    vt_ = std::make_unique<VirtualTerminal>(options.rows, options.columns, options.utf8_terminal);
    vt_->Feed(options.terminal_setup);
    vt_->TakeReplies();
    start_cursor_ = vt_->Cursor();
    answer_queries_ = options.answer_queries;
    answer_delay_ms_ = options.answer_delay_ms;
    answer_position_ = options.answer_position;
    keys_before_answers_ = options.keys_before_answers;
    messages_on_ = body != nullptr;

    std::vector<std::string> env = BuildEnvironment(options);
    // A function has no program to name; the "-" merely fills the first place, which the lines
    // below use.
    std::vector<std::string> argv = body != nullptr ? std::vector<std::string>{"-"} : options.argv;
    argv[0] = ResolveProgram(argv[0], env);
    // All strings and pointer lists are made before the fork, because the child may not allocate
    // memory between fork and exec. They lead into argv and env, which must not change from here
    // on.
    std::vector<char*> argv_ptrs = Pointers(argv);
    std::vector<char*> env_ptrs = Pointers(env);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return false;
    }
    // The program gets the terminal through the copies dup2 makes, which do not carry this flag.
    // Were the master to stay open in the program, closing it here would not hang up the terminal.
    SetCloseOnExec(master_);
    // The harness keeps this side open for the whole run, so that modes and unread input can still
    // be looked at after the program has ended.
    SetCloseOnExec(slave_);
    // Pump reads until there is nothing left, which on a blocking descriptor would stop the test.
    SetNonBlocking(master_);
    // Noted before the program runs, as the modes it finds.
    tcgetattr(slave_, &start_modes_);

    int in_pipe[2] = {-1, -1};
    if (options.stdin_pipe && pipe2(in_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }
    int error_pipe[2];
    // Close-on-exec makes this pipe tell success from failure: a successful exec closes the
    // child's end and the parent reads end of file, while a failed step sends a ChildError first.
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }
    int ack_pipe[2] = {-1, -1};
    if (body != nullptr && pipe2(ack_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }

    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        sigset_t none;
        sigemptyset(&none);
        // Blocked and ignored signals survive exec, and SIGPIPE is ignored above; the program must
        // begin with the defaults. SIGKILL and SIGSTOP refuse the change, which does no harm.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        // Must come before TIOCSCTTY, since a process can take a controlling terminal just as the
        // leader of a session that has none. It also makes the child leader of the process group
        // the destructor kills.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        // Done before the files are opened, so relative names of input and output files count from
        // the working folder.
        if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) ChildFail(error_pipe[1], 1);
        int in = slave_;
        if (!options.stdin_file.empty()) {
            in = open(options.stdin_file.c_str(), O_RDONLY);
            if (in < 0) ChildFail(error_pipe[1], 2);
        } else if (options.stdin_pipe) {
            in = in_pipe[0];
        }
        int out = options.stdout_fd >= 0 ? options.stdout_fd : slave_;
        // A file name wins over a descriptor, and without either the output goes to the terminal.
        if (!options.stdout_file.empty()) {
            out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0) ChildFail(error_pipe[1], 3);
        }
        dup2(in, 0);
        dup2(out, 1);
        // Standard error stays on the terminal whatever happens to the other two, which
        // ChildLink::Say counts on.
        dup2(slave_, 2);
        if (body != nullptr) {
            // The test's function in place of a program: in the environment a
            // program would get, with nothing of the harness's left open.
            clearenv();
            for (char* entry : env_ptrs) {
                // putenv keeps the pointer and makes no copy; the strings live as long as this
                // child does. The null at the end of the list is left out.
                if (entry != nullptr) putenv(entry);
            }
            close(master_);
            close(slave_);
            close(error_pipe[0]);
            // No exec will close this end, and the parent reads the pipe until it is closed. If it
            // stayed open, the parent would wait for the body while the body may be waiting for
            // the parent's Ack.
            close(error_pipe[1]);
            // With a writing end of its own left open, the function would not see end of file in
            // WaitAck when the harness goes.
            close(ack_pipe[1]);
            (*body)(ChildLink{ack_pipe[0]});
            // Leaves without running the rest of the test program in the copy.
            _exit(0);
        }
        execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
        // execve comes back just when it has failed, with the reason in errno.
        ChildFail(error_pipe[1], 4);
    }

    pid_ = child;
    // The parent's copy has to go before the read below, which would otherwise not reach end of
    // file.
    close(error_pipe[1]);
    if (body != nullptr) {
        close(ack_pipe[0]);
        ack_fd_ = ack_pipe[1];
    }
    if (options.stdin_pipe) {
        // The reading end belongs to the program alone, so that writing fails once the program has
        // gone.
        close(in_pipe[0]);
        stdin_pipe_ = in_pipe[1];
        SetNonBlocking(stdin_pipe_);
    }
    ChildError report{};
    ssize_t got;
    // Blocks until the child has got through its setup. No bytes mean that the program or the
    // function is running; a whole ChildError means that it is not.
    while ((got = read(error_pipe[0], &report, sizeof report)) < 0 && errno == EINTR) {
    }
    close(error_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof report)) {
        // Waits for the child's own end, so that the exit status is already recorded when Start
        // returns false.
        CheckExit(true);
        ADD_FAILURE() << "cannot run " << argv[0] << ": " << kChildSteps[report.step] << " failed: "
                      << std::strerror(report.error);
        return false;
    }
    return true;
}

// The bytes go through the terminal's line handling like typed ones, so in the usual modes a
// Ctrl-C becomes a signal.
void PtyHarness::Send(std::string_view bytes) { WriteAll(master_, bytes, "the terminal"); }

// The emulator forms the bytes, since what a key sends can depend on modes the program has
// switched on.
void PtyHarness::SendKey(VTermKey key, VTermModifier modifiers) { Send(vt_->KeyBytes(key, modifiers)); }

void PtyHarness::SendChar(char32_t ch, VTermModifier modifiers) { Send(vt_->CharBytes(ch, modifiers)); }

void PtyHarness::WriteStdin(std::string_view bytes)
{
    if (stdin_pipe_ < 0) {
        ADD_FAILURE() << "WriteStdin without StdinPipe()";
        return;
    }
    WriteAll(stdin_pipe_, bytes, "standard input");
}

void PtyHarness::CloseStdin()
{
    if (stdin_pipe_ >= 0) close(stdin_pipe_);
    // The program reads end of file from here on. The -1 makes a second call harmless, keeps the
    // destructor from closing a stranger's descriptor, and turns a later WriteStdin into a test
    // failure.
    stdin_pipe_ = -1;
}

void PtyHarness::WriteAll(int fd, std::string_view bytes, const char* where)
{
    if (fd < 0) {
        ADD_FAILURE() << "writing to " << where << " after it was closed";
        return;
    }
    // One deadline for the whole text, looked at when the other side takes nothing.
    const auto deadline = After(kDefaultWaitMs);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The queue is full. Without the pumping below, the program could be stuck writing to
            // a full terminal while the harness is stuck writing to it, and neither would move.
            if (MillisLeft(deadline) == 0) {
                ADD_FAILURE() << "the program takes no more input on " << where << " (" << done << " of "
                              << bytes.size() << " bytes written)\n"
                              << Dump();
                return;
            }
            // The program may be waiting for its output to be read first.
            Pump(10);
        } else {
            ADD_FAILURE() << "writing to " << where << ": " << std::strerror(errno);
            return;
        }
    }
}

void PtyHarness::SendSignal(int sig)
{
    if (running()) kill(pid_, sig);
}

void PtyHarness::Resize(int rows, int columns)
{
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // A changed size makes the kernel send SIGWINCH to the foreground process group. The emulator
    // follows at once, so that output for the new size lands on a screen of that size.
    if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &size) != 0)
        ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
    vt_->Resize(rows, columns);
}

void PtyHarness::CloseMaster()
{
    // Hangs up the terminal for the program. The other methods take -1 as the sign that no
    // terminal is left.
    if (master_ >= 0) close(master_);
    master_ = -1;
}

size_t PtyHarness::Pump(int timeout_ms)
{
    // One round of the harness's work, on which the waits that read output are built: send answers
    // that are due, wait for output, feed it to the screen. Gives the number of bytes read, 0 when
    // nothing came in time.
    SendDueAnswers();
    if (master_ < 0) {
        // The time is still waited out, or the callers' loops would spin.
        if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
        return 0;
    }
    // An answer held back falls due within the wait: wake for it.
    const int next_answer = MillisToNextAnswer();
    // With 50 ms allowed and an answer due in 20, the wait is 20; with no answer held,
    // MillisToNextAnswer gives -1 and the 50 stand.
    const int wait_ms = next_answer >= 0 && next_answer < timeout_ms ? next_answer : timeout_ms;
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, wait_ms);
    // The wait may have been cut short for exactly this answer.
    SendDueAnswers();
    if (ready <= 0) return 0;
    size_t total = 0;
    char buffer[65536];
    // Takes all there is rather than one buffer, so that the screen is as far along as the output
    // when a condition is tested next.
    while (true) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            FeedOutput(buffer, static_cast<size_t>(n));
            total += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // nothing more for now (EAGAIN), or no one on the other side
        }
    }
    // A hung-up terminal polls readable without data: do not spin on it.
    if (total == 0 && wait_ms > 0) poll(nullptr, 0, wait_ms);
    return total;
}

// The terminal's answers to what it was asked (\E[6n, \E[c): each CSI
// sequence of `replies`, the position reports left out when `position` is false.
static std::string AnswersToGive(const std::string& replies, bool position)
{
    if (position) return replies;
    std::string kept;
    size_t at = 0;
    while (at < replies.size()) {
        // A CSI sequence runs up to its first byte from 0x40 to 0x7E; other bytes go one at a
        // time. Of "\E[5;3R\E[?1;2c" the first part ends in R, a position report, and is dropped,
        // and "\E[?1;2c" is kept.
        size_t end = at + 1;
        if (replies[at] == '\x1b' && end < replies.size() && replies[end] == '[') {
            ++end;
            while (end < replies.size() && (replies[end] < 0x40 || replies[end] > 0x7E)) ++end;
        }
        // Keeps a sequence cut off at the end from reaching past the text.
        end = std::min(end + 1, replies.size());
        const std::string one = replies.substr(at, end - at);
        if (one.back() != 'R') kept += one;
        at = end;
    }
    return kept;
}

void PtyHarness::FeedOutput(const char* bytes, size_t count)
{
    // Without a test function there are no messages, and the output goes on unsearched.
    if (!messages_on_) {
        FeedScreen(std::string_view(bytes, count));
        return;
    }
    // A test function's messages come among its output: taken out, and what
    // came before each is on the screen by the time it is read.
    std::string data = held_output_ + std::string(bytes, count);
    // What the last call held back now stands before the new bytes, so a mark split between two
    // reads is found whole.
    held_output_.clear();
    size_t at = 0;
    while (at < data.size()) {
        const size_t start = data.find(kMessageStart, at);
        if (start == std::string::npos) {
            // The end may be the beginning of a message still coming.
            size_t keep = 0;
            // Looks for the longest end of the data that begins a start mark. One character less
            // than the mark is enough, since a whole mark would have been found above. If the mark
            // had three characters, at most two would be held back.
            for (size_t n = std::min(data.size() - at, std::strlen(kMessageStart) - 1); n > 0 && keep == 0; --n)
                if (data.compare(data.size() - n, n, kMessageStart, n) == 0) keep = n;
            FeedScreen(std::string_view(data).substr(at, data.size() - at - keep));
            held_output_ = data.substr(data.size() - keep);
            return;
        }
        FeedScreen(std::string_view(data).substr(at, start - at));
        const size_t text = start + std::strlen(kMessageStart);
        const size_t end = data.find(kMessageEnd, text);
        if (end == std::string::npos) {
            // Held from the start mark on, so that the next call finds the same message again with
            // more of it there.
            held_output_ = data.substr(start);
            return;
        }
        messages_.push_back(data.substr(text, end - text));
        at = end + std::strlen(kMessageEnd);
    }
}

// What comes in goes to the raw output and to the emulator alike, and the emulator's replies are
// then treated as a real terminal's answers: counted, filtered, delayed or sent.
void PtyHarness::FeedScreen(std::string_view bytes)
{
    if (bytes.empty()) return;
    output_.append(bytes);
    vt_->Feed(bytes);
    const std::string replies = vt_->TakeReplies();
    if (replies.empty()) return;
    // Counts feeds that drew a reply, not single questions: two questions in one piece of output
    // count once. The count goes on when answers are switched off.
    ++queries_;
    // The keys for the nth count go out before its answer, as when somebody types before the
    // terminal has replied.
    if (static_cast<size_t>(queries_) <= keys_before_answers_.size() && master_ >= 0)
        Send(keys_before_answers_[static_cast<size_t>(queries_) - 1]);
    if (!answer_queries_ || master_ < 0) return;
    const std::string answer = AnswersToGive(replies, answer_position_);
    if (answer.empty()) return;
    if (answer_delay_ms_ > 0) {
        // The delay is the same for the whole run, so the queue stays in order of time and
        // SendDueAnswers need look at the front alone.
        held_answers_.push_back(HeldAnswer{After(answer_delay_ms_), answer});
        return;
    }
    SendAnswer(answer);
}

void PtyHarness::SendAnswer(const std::string& answer)
{
    // Noted as the program is to get it: position reports that were filtered out do not appear.
    answers_sent_.push_back(answer);
    // Replies are short; the program's input queue has room for them.
    size_t done = 0;
    // WriteAll is not used here, because it pumps, and pumping is what leads here.
    while (done < answer.size()) {
        const ssize_t n = write(master_, answer.data() + done, answer.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 10);
        } else {
            break;
        }
    }
}

void PtyHarness::SendDueAnswers()
{
    while (!held_answers_.empty() && held_answers_.front().due <= Clock::now()) {
        if (master_ >= 0) SendAnswer(held_answers_.front().bytes);
        // Removed even when there is no terminal to send it to, or a wait for an empty queue would
        // not end.
        held_answers_.pop_front();
    }
}

int PtyHarness::MillisToNextAnswer() const
{
    // -1 means that nothing is held, while 0 means that an answer is due now.
    if (held_answers_.empty()) return -1;
    return MillisLeft(held_answers_.front().due);
}

std::string PtyHarness::NextMessage(int timeout_ms)
{
    // On a timeout WaitUntil has already failed the test. Messages come out in the order in which
    // they were said.
    if (!WaitUntil([&] { return !messages_.empty(); }, "a message from the test's function", timeout_ms)) return {};
    const std::string message = messages_.front();
    messages_.pop_front();
    return message;
}

void PtyHarness::Ack()
{
    const char byte = 1;
    // One byte lets one WaitAck go on. Sent early, it stays in the pipe until the function asks
    // for it.
    if (ack_fd_ < 0 || write(ack_fd_, &byte, 1) != 1) ADD_FAILURE() << "no function to answer";
}

void PtyHarness::SetSlaveModes(const termios& modes)
{
    // The modes belong to the terminal and not to a descriptor, so the program is under them at
    // once.
    if (slave_ < 0 || tcsetattr(slave_, TCSANOW, &modes) != 0)
        ADD_FAILURE() << "cannot set the terminal's modes: " << std::strerror(errno);
}

// Written to the program's side, the bytes come out at the master and reach the screen as if the
// program had printed them.
void PtyHarness::WriteToTerminal(std::string_view bytes) { WriteAll(slave_, bytes, "the terminal's own side"); }

bool PtyHarness::WaitForAnswersTaken(int timeout_ms)
{
    return WaitUntil(
        [&] {
            int unread = 0;
            // Delayed answers are looked at first: an empty input queue says nothing while one has
            // still to be sent.
            return held_answers_.empty() && slave_ >= 0 && ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0;
        },
        "every answer sent and read by the program", timeout_ms);
}

std::string PtyHarness::InputLeftOver()
{
    // The deadline is shared by the delayed answers, which count as input too, and the reading
    // below. The program must have stopped reading, or it could take the mark itself.
    const auto deadline = After(kDefaultWaitMs);
    while (!held_answers_.empty() && MillisLeft(deadline) > 0) Pump(MillisToNextAnswer());
    if (master_ < 0 || slave_ < 0) {
        ADD_FAILURE() << "no terminal left to read";
        return {};
    }
    // The mark goes after everything sent before it; the slave reads in order.
    Send("\n");
    std::string left;
    while (MillisLeft(deadline) > 0) {
        pollfd p{slave_, POLLIN, 0};
        if (poll(&p, 1, MillisLeft(deadline)) <= 0) break;
        char buffer[256];
        const ssize_t n = read(slave_, buffer, sizeof buffer);
        if (n <= 0) break;
        left.append(buffer, static_cast<size_t>(n));
        const size_t mark = left.find('\n');
        // With "ab" unread, "ab\n" is read and "ab" returned; with nothing unread the mark comes
        // first and the result is empty.
        if (mark != std::string::npos) return left.substr(0, mark);
        // Takes in the echo and other output, so that it does not pile up at the master.
        Pump(0);
    }
    ADD_FAILURE() << "the mark sent after the input never came back: " << Printable(left);
    return left;
}

bool PtyHarness::CheckExit(bool block)
{
    // With no program started there is nothing to wait for, which counts as ended.
    if (pid_ <= 0) return true;
    if (exited_) return true;
    // Seen but not reaped: the zombie keeps the pid (and the process group id)
    // from being reused until the destructor kills the group and reaps it.
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
        if (errno != EINTR) return false;
    }
    // With WNOHANG and no end yet, waitid succeeds and leaves si_pid 0, which is why info is
    // zeroed beforehand.
    if (info.si_pid != pid_) return false;
    exited_ = true;
    // si_status holds the exit code after a normal end and the signal's number after any other.
    status_ = info.si_code == CLD_EXITED ? ExitStatus::Code(info.si_status) : ExitStatus::Signal(info.si_status);
    return true;
}

void PtyHarness::Drain()
{
    // What the program wrote just before it ended may take a moment to reach the master.
    while (Pump(30) > 0) {
    }
}

bool PtyHarness::WaitUntil(const std::function<bool()>& condition, const std::string& what, int timeout_ms)
{
    const auto deadline = After(timeout_ms);
    while (true) {
        // Tested before the deadline, so even a timeout of 0 looks once, at what has been read so
        // far.
        if (condition()) return true;
        if (MillisLeft(deadline) == 0) break;
        if (CheckExit(false)) {
            // Nothing more will come once the program has ended and its output is in.
            Drain();
            if (condition()) return true;
            // Waiting out the rest of the time would be pointless, so a program that has died
            // fails the test early.
            break;
        }
        // The wait is cut into pieces of 50 ms at most, because a program that ends without output
        // does not wake the poll: the harness holds the terminal's other side open.
        Pump(std::min(MillisLeft(deadline), 50));
    }
    ADD_FAILURE() << "waited " << timeout_ms << " ms for " << what << " in vain; the program is "
                  << (running() ? std::string("still running") : status_.Describe()) << ". The screen:\n"
                  << Dump();
    return false;
}

bool PtyHarness::WaitForText(int row, int column, std::string_view text, int timeout_ms)
{
    const std::string wanted(text);
    return WaitUntil([&] { return vt_->TextAt(row, column, wanted); },
                     "\"" + wanted + "\" at row " + std::to_string(row) + ", column " + std::to_string(column),
                     timeout_ms);
}

bool PtyHarness::WaitForTextAnywhere(std::string_view text, int timeout_ms)
{
    const std::string wanted(text);
    return WaitUntil([&] { return vt_->Find(wanted).has_value(); }, "\"" + wanted + "\" on the screen", timeout_ms);
}

bool PtyHarness::WaitForQuiet(int quiet_ms, int timeout_ms)
{
    // The quiet is measured from the last output read, and at first from the call. With 100 ms
    // asked for and output after 60, it returns after 160 at the earliest.
    const auto deadline = After(timeout_ms);
    auto last = Clock::now();
    while (MillisLeft(deadline) > 0) {
        const int quiet_left = quiet_ms - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               Clock::now() - last)
                                                               .count());
        if (quiet_left <= 0) return true;
        if (Pump(std::min(quiet_left, MillisLeft(deadline))) > 0) last = Clock::now();
    }
    ADD_FAILURE() << "the program kept writing for " << timeout_ms << " ms. The screen:\n" << Dump();
    return false;
}

ExitStatus PtyHarness::WaitForExit(int timeout_ms)
{
    const auto deadline = After(timeout_ms);
    while (!CheckExit(false)) {
        if (MillisLeft(deadline) == 0) {
            ADD_FAILURE() << "the program did not end within " << timeout_ms << " ms. The screen:\n" << Dump();
            return ExitStatus{};
        }
        // Output is read while waiting, since a program blocked on a full terminal could not end.
        Pump(std::min(MillisLeft(deadline), 20));
    }
    Drain();
    // Nothing more comes: what was held as the start of a message was none.
    FeedScreen(held_output_);
    held_output_.clear();
    return status_;
}

ExitStatus PtyHarness::WaitForExitUnread(int timeout_ms)
{
    // Unlike WaitForExit this leaves the output in the terminal and sends no delayed answers, so a
    // program that needs either runs into the timeout.
    const auto deadline = After(timeout_ms);
    while (!CheckExit(false)) {
        if (MillisLeft(deadline) == 0) {
            ADD_FAILURE() << "the program did not end within " << timeout_ms << " ms";
            return ExitStatus{};
        }
        poll(nullptr, 0, std::min(MillisLeft(deadline), 5));
    }
    return status_;
}

termios PtyHarness::SlaveModes() const
{
    termios modes{};
    // Works after the program's end as well, since the harness holds this side open. On failure
    // the modes returned are all zero.
    if (slave_ < 0 || tcgetattr(slave_, &modes) != 0)
        ADD_FAILURE() << "cannot read the terminal's modes: " << std::strerror(errno);
    return modes;
}

// ---------------------------------------------------------------- helpers

bool SameModes(const termios& a, const termios& b)
{
    // Compared member by member, since a comparison of the whole structs would also take in
    // padding. The line discipline is left out.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

std::string DescribeModes(const termios& modes)
{
    char text[160];
    // The flags are given in octal, with a leading 0, so that they can be held against the values
    // in the system's headers.
    std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o VMIN %d VTIME %d VINTR %d",
                  static_cast<unsigned>(modes.c_iflag), static_cast<unsigned>(modes.c_oflag),
                  static_cast<unsigned>(modes.c_cflag), static_cast<unsigned>(modes.c_lflag), modes.c_cc[VMIN],
                  modes.c_cc[VTIME], modes.c_cc[VINTR]);
    return text;
}

bool UsesAlternateScreen(std::string_view output)
{
    // The three private modes by which xterm-like terminals switch screens. Switching on is what
    // counts: the result stays true if the program went back later.
    for (std::string_view sequence : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"})
        if (output.find(sequence) != std::string_view::npos) return true;
    return false;
}

std::string Printable(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        // As a plain char, a byte above 127 could be negative and pass for a control character.
        // Such bytes are kept as they are, so UTF-8 text stays readable.
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x1b) {
            out += "\\E";
        } else if (b < 32 || b == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            // "\x1b[2J\r" comes out as \E[2J\x0d.
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

size_t CountOf(std::string_view haystack, std::string_view needle)
{
    // An empty needle is found everywhere without moving on, and the loop below would not end.
    if (needle.empty()) return 0;
    size_t count = 0;
    // Each search starts behind the last find, so finds do not overlap: "aa" is counted twice in
    // "aaaa", not three times.
    for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

}  // namespace talvorin::testing
