// Runs a program in a pseudo-terminal of its own and looks at it through a
// libvterm terminal of the same size, the way an operator at a terminal
// emulator would: keys go in as the terminal sends them, everything the
// program writes is kept and drawn, and the terminal answers its queries.
//
//   PtyHarness pty;
//   ASSERT_TRUE(pty.Start(PtyOptions::Run({ProgramPath("console_demo")}).In(dir.path())));
//   ASSERT_TRUE(pty.WaitForText(12, 1, "Press a key"));
//   pty.Send("x");
//   EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
//
// Waits never spin and fail the test with a dump of the screen when what
// they wait for does not come; they also return false, so ASSERT_TRUE can
// stop the test there.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/virtual_terminal.h"

namespace talvorin::testing {

constexpr int kDefaultWaitMs = 10'000;

// Where the built programs are: the program itself, and tests/programs/<name>.cpp
// as tprog_<name>.
std::string ProgramPath();
std::string ProgramPath(const std::string& test_program);

// A TERM value as a test's name may hold it ("xterm-256color" gives
// "xterm_256color"; the empty one "none").
std::string TestNameOfTerm(std::string term);

struct PtyOptions {
    std::vector<std::string> argv;  // argv[0] is the program; without a '/' it is looked up on PATH
    std::string working_dir;        // empty: the test's own current folder
    int rows = 25;
    int columns = 80;
    // Changes to the default environment (TERM=xterm-256color, LANG=C.UTF-8,
    // PATH with the build folder first, HOME and the sanitizer settings passed
    // on): "NAME=value" sets NAME, "NAME" alone removes it.
    std::vector<std::string> env_changes;
    // Entries added after all others exactly as given, duplicates included.
    std::vector<std::string> raw_env;
    std::string stdin_file;   // read standard input from this file (relative to working_dir)
    bool stdin_pipe = false;  // standard input from a pipe the test feeds (WriteStdin, CloseStdin)
    std::string stdout_file;  // standard output to this file, created or emptied
    int stdout_fd = -1;       // standard output to this descriptor of the test's (a socket, say)
    bool answer_queries = true;  // the terminal answers \E[6n and other requests
    int answer_delay_ms = 0;     // each answer goes that long after its request came (a slow line)
    bool answer_position = true; // false: the cursor position request goes unanswered, the others not
    bool utf8_terminal = true;   // false: the terminal shows each byte as a character of its own
    // What the terminal shows before the program starts, as bytes it was sent
    // (a shell's cursor style, the cursor's place).
    std::string terminal_setup;
    // Typed just before the terminal answers the program's first, second... read holding queries.
    std::vector<std::string> keys_before_answers;

    static PtyOptions Run(std::vector<std::string> argv);
    static PtyOptions Shell(const std::string& script);  // /bin/sh -c script

    PtyOptions& In(std::string dir);
    PtyOptions& Size(int row_count, int column_count);
    PtyOptions& Env(const std::string& name, const std::string& value);
    PtyOptions& Env(const std::string& entry);  // "NAME=value"
    PtyOptions& Unset(const std::string& name);
    PtyOptions& StdinFrom(std::string file);
    PtyOptions& StdinPipe();
    PtyOptions& StdoutTo(std::string file);
    PtyOptions& StdoutToDescriptor(int fd);
    PtyOptions& NoAnswers();
    PtyOptions& AnswersAfter(int delay_ms);
    PtyOptions& NoPositionAnswers();
    PtyOptions& NotUtf8();
    PtyOptions& SetUpTerminal(std::string bytes);
};

// How a test's own function run in the pseudo-terminal (StartFunction)
// talks to the test.
struct ChildLink {
    // `line` to the test: it comes through the terminal's output, so the test
    // has everything written before it on the screen when it reads it.
    void Say(const std::string& line) const;
    // Waits until the test calls Ack.
    void WaitAck() const;

    int ack_fd = -1;
};

// What marks a message of ChildLink::Say in the output.
inline constexpr char kMessageStart[] = "\x1b_talvorin-test:";
inline constexpr char kMessageEnd[] = "\x1b\\";

struct ExitStatus {
    enum class Kind { Running, Exited, Signalled };
    Kind kind = Kind::Running;
    int value = 0;  // the exit code, or the signal number

    static ExitStatus Code(int code) { return {Kind::Exited, code}; }
    static ExitStatus Signal(int signal) { return {Kind::Signalled, signal}; }
    bool exited() const { return kind == Kind::Exited; }
    std::string Describe() const;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
void PrintTo(const ExitStatus& status, std::ostream* out);

class PtyHarness {
public:
    PtyHarness() = default;
    ~PtyHarness();  // kills and reaps the program and everything it started
    PtyHarness(const PtyHarness&) = delete;
    PtyHarness& operator=(const PtyHarness&) = delete;

    // Starts the program. False (with a test failure) when the pseudo-terminal
    // cannot be made or the program cannot be started.
    bool Start(const PtyOptions& options);
    // Runs `body` in a process of its own instead of a program (options.argv
    // is not used), with the pseudo-terminal as its controlling terminal and
    // its standard descriptors; it ends when `body` returns.
    bool StartFunction(const PtyOptions& options, const std::function<void(const ChildLink&)>& body);
    // The next line the function said; empty, with a test failure, when none comes.
    std::string NextMessage(int timeout_ms = kDefaultWaitMs);
    // Lets the function's WaitAck return.
    void Ack();

    pid_t pid() const { return pid_; }

    // --- input -------------------------------------------------------------
    // Bytes as the terminal sends them for keys: "\x1b[D", "\r", UTF-8 text.
    void Send(std::string_view bytes);
    // A key as this terminal sends it in its current modes:
    // SendKey(VTERM_KEY_LEFT, VTERM_MOD_CTRL), SendKey(FunctionKey(5)), SendChar(U'c', VTERM_MOD_CTRL).
    void SendKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
    void SendChar(char32_t ch, VTermModifier modifiers = VTERM_MOD_NONE);
    // What SendKey would send now (the terminal's modes tell: keypad-transmit mode or not).
    std::string KeyBytes(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE) { return vt_->KeyBytes(key, modifiers); }
    void SendSignal(int signal);
    // The terminal changes size: the program gets SIGWINCH.
    void Resize(int rows, int columns);
    // The terminal goes away (hangup). The screen stays readable.
    void CloseMaster();
    void WriteStdin(std::string_view bytes);  // with StdinPipe()
    void CloseStdin();
    // Written to the terminal by another program (the shell while the program is stopped).
    void WriteToTerminal(std::string_view bytes);
    // The terminal's modes set by another program.
    void SetSlaveModes(const termios& modes);

    // --- waiting -----------------------------------------------------------
    // Reads what arrives within `timeout_ms` (0: only what is there now).
    // Returns the number of bytes read.
    size_t Pump(int timeout_ms = 0);
    bool WaitUntil(const std::function<bool()>& condition, const std::string& what,
                   int timeout_ms = kDefaultWaitMs);
    bool WaitForText(int row, int column, std::string_view text, int timeout_ms = kDefaultWaitMs);
    bool WaitForTextAnywhere(std::string_view text, int timeout_ms = kDefaultWaitMs);
    // Until nothing has arrived for `quiet_ms`.
    bool WaitForQuiet(int quiet_ms = 200, int timeout_ms = kDefaultWaitMs);
    // Until the program has ended; then everything it wrote has been read.
    // A program still running after the timeout fails the test (status Running).
    ExitStatus WaitForExit(int timeout_ms = kDefaultWaitMs);
    // The same with nothing read meanwhile, as from a terminal that has stopped
    // reading; what the program wrote stays unread until the next Pump.
    ExitStatus WaitForExitUnread(int timeout_ms = kDefaultWaitMs);
    bool running() const { return pid_ > 0 && !exited_; }
    // Whether the program has ended, looked at now without waiting.
    bool Ended() { return CheckExit(false); }

    // --- the screen --------------------------------------------------------
    const VirtualTerminal& terminal() const { return *vt_; }
    ScreenCell Cell(int row, int column) const { return vt_->Cell(row, column); }
    std::string RowText(int row) const { return vt_->RowText(row); }
    std::string ScreenText() const { return vt_->ScreenText(); }
    std::string Dump() const { return vt_->Dump(); }
    CursorState Cursor() const { return vt_->Cursor(); }

    // --- what the program sent ---------------------------------------------
    const std::string& Output() const { return output_; }
    size_t Mark() const { return output_.size(); }
    std::string OutputSince(size_t mark) const { return output_.substr(mark < output_.size() ? mark : output_.size()); }
    // How often the terminal had an answer to give (once per read holding
    // queries), whether or not answers are on, and the answers it has sent.
    int queries() const { return queries_; }
    const std::vector<std::string>& answers_sent() const { return answers_sent_; }
    // Until every answer held back for later has been sent and the program
    // has read all its input.
    bool WaitForAnswersTaken(int timeout_ms = kDefaultWaitMs);
    // What the program left unread on its terminal, for whatever reads it
    // next (the shell after the run): the answers still held back are sent
    // first, then a line end as a mark; what comes before the mark.
    std::string InputLeftOver();

    // --- the pseudo-terminal's modes ---------------------------------------
    // Readable also after the program has ended, not after CloseMaster.
    termios SlaveModes() const;
    const termios& StartModes() const { return start_modes_; }
    // The cursor as the terminal showed it before the program started.
    const CursorState& StartCursor() const { return start_cursor_; }

private:
    bool Launch(const PtyOptions& options, const std::function<void(const ChildLink&)>* body);
    void Drain();
    void FeedOutput(const char* bytes, size_t count);
    void FeedScreen(std::string_view bytes);
    void SendAnswer(const std::string& answer);
    void SendDueAnswers();
    int MillisToNextAnswer() const;
    void WriteAll(int fd, std::string_view bytes, const char* where);
    bool CheckExit(bool block);

    std::unique_ptr<VirtualTerminal> vt_ = std::make_unique<VirtualTerminal>(25, 80);
    int master_ = -1;
    int slave_ = -1;     // kept open so the modes stay readable after the program ends
    int stdin_pipe_ = -1;
    int ack_fd_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;  // seen ended (reaped only by the destructor)
    ExitStatus status_;
    bool answer_queries_ = true;
    int answer_delay_ms_ = 0;
    bool answer_position_ = true;
    struct HeldAnswer {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    std::deque<HeldAnswer> held_answers_;
    std::vector<std::string> keys_before_answers_;
    bool messages_on_ = false;  // a test function runs: its messages come in the output
    std::string held_output_;   // the start of a message cut between reads
    std::deque<std::string> messages_;
    std::vector<std::string> answers_sent_;
    int queries_ = 0;
    std::string output_;
    termios start_modes_{};
    CursorState start_cursor_;
};

// Whether two sets of terminal modes are the same (flags and control characters).
bool SameModes(const termios& a, const termios& b);
std::string DescribeModes(const termios& modes);

// Whether `output` switches to the alternate screen (\E[?1049h, \E[?1047h, \E[?47h).
bool UsesAlternateScreen(std::string_view output);

// Control bytes made readable for failure messages ("\x1b[2 q" → "\E[2 q").
std::string Printable(std::string_view bytes);

// Number of times `needle` occurs in `haystack`.
size_t CountOf(std::string_view haystack, std::string_view needle);

}  // namespace talvorin::testing
