// The real terminal session in a pseudo-terminal: modes, cursor reads and the terminal given back.
#include "terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "support/virtual_terminal.h"

namespace talvorin {
namespace {

using testing::CursorLook;
using testing::PcAttributeOf;
using testing::VirtualTerminal;

// The child's side of a pseudo-terminal run: messages to the test, and waiting
// for the test to have looked.
struct ChildLink {
    int say_fd;
    int ack_fd;

    void Say(const std::string& line) const
    {
        const std::string text = line + "\n";
        [[maybe_unused]] ssize_t n = write(say_fd, text.data(), text.size());
    }
    void WaitAck() const
    {
        char b;
        [[maybe_unused]] ssize_t n = read(ack_fd, &b, 1);
    }
};

std::string Hex(const std::string& bytes)
{
    std::string out;
    char buf[4];
    for (const unsigned char ch : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", ch);
        out += buf;
    }
    return out.empty() ? "-" : out;
}

// The keys the keyboard holds, read without waiting: characters in hex,
// named keys by name ("-" for none).
std::string KeysWaiting(Keyboard& keyboard)
{
    std::string out;
    while (keyboard.KeyWaiting()) {
        const Key key = keyboard.ReadKey();
        if (!out.empty()) out += ' ';
        if (key.kind == KeyKind::Char) {
            out += Hex(std::string(1, static_cast<char>(key.code)));
        } else if (key.kind == KeyKind::Named && key.name == KeyName::Up) {
            out += "up";
        } else {
            out += "other";
        }
    }
    return out.empty() ? "-" : out;
}

struct RunOptions {
    int rows = 25;
    int columns = 80;
    bool stdin_redirected = false;   // standard input from /dev/null
    bool stdout_redirected = false;  // standard output into a pipe
    bool answer_reports = true;      // the terminal answers cursor position requests
    std::vector<std::string> keys_at_requests;  // typed just before each answer, in turn
};

// Runs `body` in a child process whose controlling terminal is a new
// pseudo-terminal shown by a libvterm screen in this process.
class PtyRun {
public:
    PtyRun(const RunOptions& options, std::function<void(const ChildLink&)> body)
        : options_(options), vt(options.rows, options.columns)
    {
        int say[2];
        int ack[2];
        int out[2];
        if (pipe(say) != 0 || pipe(ack) != 0 || pipe(out) != 0) std::abort();
        winsize size{};
        size.ws_row = static_cast<unsigned short>(options.rows);
        size.ws_col = static_cast<unsigned short>(options.columns);
        // The start modes are read before the child exists, so that its own
        // change to raw mode cannot come first.
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) std::abort();
        tcgetattr(master_, &start_modes);
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            if (login_tty(slave) != 0) _exit(127);
            close(say[0]);
            close(ack[1]);
            close(out[0]);
            if (options.stdin_redirected) {
                const int null_fd = open("/dev/null", O_RDONLY);
                dup2(null_fd, 0);
                close(null_fd);
            }
            if (options.stdout_redirected) dup2(out[1], 1);
            close(out[1]);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            setenv("TERM", "xterm-256color", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            body(ChildLink{say[1], ack[0]});
            _exit(0);
        }
        close(slave);
        close(say[1]);
        close(ack[0]);
        close(out[1]);
        say_fd_ = say[0];
        ack_fd_ = ack[1];
        out_fd_ = out[0];
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    ~PtyRun()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(say_fd_);
        close(ack_fd_);
        close(out_fd_);
    }

    // The next message of the child, with all the child wrote before it shown.
    std::string Next()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t end = said_.find('\n');
            if (end != std::string::npos) {
                const std::string line = said_.substr(0, end);
                said_.erase(0, end + 1);
                DrainQuietly();
                return line;
            }
            Pump(100);
        }
        ADD_FAILURE() << "no message from the child";
        return {};
    }

    void Ack() const
    {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(ack_fd_, &b, 1);
    }

    // Waits for the child to end; its wait status.
    int Wait()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // The terminal's last output, up to its end.
                pollfd p{master_, POLLIN, 0};
                while (poll(&p, 1, 2000) > 0 && DrainMaster()) {
                }
                char buf[4096];
                ssize_t n;
                while ((n = read(out_fd_, buf, sizeof buf)) > 0) stdout_.append(buf, static_cast<size_t>(n));
                return status;
            }
            Pump(20);
        }
        ADD_FAILURE() << "the child did not end";
        return -1;
    }

    void SetModes(const termios& modes) const { tcsetattr(master_, TCSANOW, &modes); }

    termios Modes() const
    {
        termios modes{};
        tcgetattr(master_, &modes);
        return modes;
    }

    void Resize(int rows, int columns)
    {
        vt.Resize(rows, columns);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    pid_t pid() const { return pid_; }
    const std::string& standard_output() const { return stdout_; }

    termios start_modes{};

private:
    void Pump(int timeout_ms)
    {
        pollfd fds[3] = {{master_, POLLIN, 0}, {say_fd_, POLLIN, 0}, {out_fd_, POLLIN, 0}};
        if (poll(fds, 3, timeout_ms) <= 0) return;
        if (fds[0].revents & POLLIN) DrainMaster();
        char buf[4096];
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(say_fd_, buf, sizeof buf);
            if (n > 0) said_.append(buf, static_cast<size_t>(n));
        }
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(out_fd_, buf, sizeof buf);
            if (n > 0) stdout_.append(buf, static_cast<size_t>(n));
        }
    }

    // What the child wrote before its message may reach the master a moment
    // later: read until the terminal has been quiet for a while.
    void DrainQuietly()
    {
        while (true) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) return;
            if (!DrainMaster()) return;
        }
    }

    // Feeds what has arrived to the screen; false once the terminal is gone.
    bool DrainMaster()
    {
        char buf[4096];
        while (true) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) return false;
            vt.Feed(std::string_view(buf, static_cast<size_t>(n)));
            const std::string replies = vt.TakeReplies();
            if (replies.empty()) continue;
            std::string answer;
            if (requests_ < options_.keys_at_requests.size()) answer = options_.keys_at_requests[requests_];
            ++requests_;
            if (options_.answer_reports) answer += replies;
            if (!answer.empty()) {
                [[maybe_unused]] ssize_t w = write(master_, answer.data(), answer.size());
            }
        }
    }

    RunOptions options_;
    size_t requests_ = 0;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int master_ = -1;
    int say_fd_ = -1;
    int ack_fd_ = -1;
    int out_fd_ = -1;
    std::string said_;
    std::string stdout_;

public:
    VirtualTerminal vt;
};

struct Frame {
    std::array<uint8_t, kCellBufferBytes> cells{};
    DisplayFrame frame;

    Frame()
    {
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        frame.cells = cells.data();
    }
    Frame& Text(int row, int column, const std::string& text, uint8_t attribute = 0x07)
    {
        for (size_t k = 0; k < text.size(); ++k) {
            const size_t i = static_cast<size_t>(((row - 1) * 80 + column - 1) + static_cast<int>(k)) * 2;
            cells[i] = static_cast<uint8_t>(text[k]);
            cells[i + 1] = attribute;
        }
        return *this;
    }
    Frame& Cursor(bool shown, int row = 1, int column = 1, CursorShape shape = CursorShape::Underline)
    {
        frame.cursor_shown = shown;
        frame.cursor_row = row;
        frame.cursor_column = column;
        frame.cursor_shape = shape;
        return *this;
    }
};

bool IsRaw(const termios& m)
{
    return (m.c_lflag & (ISIG | ICANON | ECHO | IEXTEN)) == 0 &&
           (m.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR)) == 0 && m.c_cc[VMIN] == 1 &&
           m.c_cc[VTIME] == 0;
}

void ExpectSameModes(const termios& got, const termios& want)
{
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(got.c_cc[VMIN], want.c_cc[VMIN]);
    EXPECT_EQ(got.c_cc[VTIME], want.c_cc[VTIME]);
}

TEST(TerminalSession, StartFindsTheTerminalsWhereverTheyAre)
{
    struct Case {
        bool stdin_redirected;
        bool stdout_redirected;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stdin " << (c.stdin_redirected ? "redirected" : "tty")
                                          << ", stdout " << (c.stdout_redirected ? "redirected" : "tty"));
        RunOptions options;
        options.stdin_redirected = c.stdin_redirected;
        options.stdout_redirected = c.stdout_redirected;
        PtyRun run(options, [](const ChildLink& link) {
            TerminalSession session;
            const bool display = session.Start() == SessionStart::Screen;
            std::ostringstream said;
            said << display << ' ' << session.input_is_terminal() << ' ' << session.output_is_terminal()
                 << ' ' << (session.pause_watch_fd() >= 0) << ' ' << session.start_row() << ' '
                 << session.start_column();
            link.Say(said.str());
            link.WaitAck();
            Frame f;
            f.Text(2, 3, "on the display");
            session.Show(f.frame);
            const uint8_t out[] = {'o', 'u', 't', '\r', '\n'};
            session.WriteOutput(out, sizeof out);
            session.Finish(3, 1);
        });
        run.vt.Feed("\x1b[7;12H");  // where the shell left the cursor
        const std::string said = run.Next();
        std::ostringstream want;
        want << "1 " << !c.stdin_redirected << ' ' << !c.stdout_redirected << ' ' << c.stdin_redirected
             << " 7 12";
        EXPECT_EQ(said, want.str());
        EXPECT_TRUE(IsRaw(run.Modes()));
        run.Ack();
        const int status = run.Wait();
        EXPECT_TRUE(WIFEXITED(status));
        ExpectSameModes(run.Modes(), run.start_modes);
        EXPECT_EQ(run.vt.RowText(2).substr(2, 14), "on the display");
        if (c.stdout_redirected) {
            EXPECT_EQ(run.standard_output(), "out\r\n");
        }
    }
}

TEST(TerminalSession, StartCursorPositionAndKeysTypedAhead)
{
    struct Case {
        const char* what;
        bool answer;
        const char* keys;
        int vt_row, vt_column;
        int row, column;
        const char* keys_read;  // as KeysWaiting tells them
    };
    const Case cases[] = {
        {"answered", true, "", 7, 12, 7, 12, "-"},
        {"keys typed around the answer", true, "ab\x1b[A", 3, 40, 3, 40, "61 62 up"},
        {"below the screen on a larger terminal", true, "", 33, 100, 25, 80, "-"},
        {"no answer", false, "", 7, 12, 1, 1, "-"},
        {"no answer, keys typed", false, "xy\r", 7, 12, 1, 1, "78 79 0d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.rows = 40;
        options.columns = 120;
        options.answer_reports = c.answer;
        options.keys_at_requests = {c.keys};
        PtyRun run(options, [](const ChildLink& link) {
            TerminalSession session;
            session.Start();
            link.Say(std::to_string(session.start_row()) + " " + std::to_string(session.start_column()) + " " +
                     KeysWaiting(session.keyboard()));
            session.Finish(session.start_row(), session.start_column());
        });
        run.vt.Feed("\x1b[" + std::to_string(c.vt_row) + ";" + std::to_string(c.vt_column) + "H");
        EXPECT_EQ(run.Next(), std::to_string(c.row) + " " + std::to_string(c.column) + " " + c.keys_read);
        run.Wait();
    }
}

TEST(TerminalSession, FinishLeavesTheScreenAndGivesTheTerminalBack)
{
    PtyRun run(RunOptions{}, [](const ChildLink&) {
        TerminalSession session;
        session.Start();
        Frame f;
        f.Text(3, 3, "hello", 0x1E).Cursor(true, 3, 8, CursorShape::Underline);
        session.Show(f.frame);
        f.Cursor(false);
        session.Show(f.frame);
        session.Finish(10, 81);
    });
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectSameModes(run.Modes(), run.start_modes);
    EXPECT_TRUE(run.vt.Cursor().visible);
    EXPECT_EQ(run.vt.Cursor().row, 10);
    EXPECT_EQ(run.vt.Cursor().column, 80);
    EXPECT_EQ(run.vt.Cursor().shape, CursorLook::Block);  // the terminal's own (Se)
    EXPECT_EQ(run.vt.RowText(3).substr(2, 5), "hello");             // nothing cleared
    EXPECT_EQ(PcAttributeOf(run.vt.Cell(3, 3)), 0x1E);
    run.vt.Feed("x");
    EXPECT_EQ(run.vt.Cell(10, 80).fg, -1);  // attributes reset
}

TEST(TerminalSession, SignalsFromOutsideGiveTheTerminalBack)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        PtyRun run(RunOptions{}, [](const ChildLink& link) {
            InstallSignalHandlers();
            TerminalSession session;
            session.Start();
            Frame f;
            f.Text(1, 1, "working", 0x8F).Cursor(true, 1, 8, CursorShape::Underline);
            session.Show(f.frame);
            f.Cursor(false);
            session.Show(f.frame);
            link.Say("ready");
            while (true) pause();
        });
        EXPECT_EQ(run.Next(), "ready");
        EXPECT_TRUE(IsRaw(run.Modes()));
        EXPECT_FALSE(run.vt.Cursor().visible);
        kill(run.pid(), sig);
        const int status = run.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        ExpectSameModes(run.Modes(), run.start_modes);
        EXPECT_TRUE(run.vt.Cursor().visible);
        EXPECT_EQ(run.vt.Cursor().shape, CursorLook::Block);
        run.vt.Feed("x");
        EXPECT_FALSE(run.vt.Cell(run.vt.Cursor().row, run.vt.Cursor().column - 1).blink);
    }
}

// The child waits for a signal to wake it, lets the session refresh and says so.
void RefreshOnce(TerminalSession& session, const ChildLink& link)
{
    pollfd p{SignalWakeFd(), POLLIN, 0};
    poll(&p, 1, 5000);
    session.Refresh();
    link.Say("refreshed");
}

TEST(TerminalSession, ContinueAfterAStopTakesTheTerminalAgain)
{
    PtyRun run(RunOptions{}, [](const ChildLink& link) {
        InstallSignalHandlers();
        TerminalSession session;
        session.Start();
        Frame f;
        f.Text(4, 1, "entry form", 0x0E);
        session.Show(f.frame);
        link.Say("ready");
        RefreshOnce(session, link);
        link.WaitAck();
        session.Finish(5, 1);
    });
    EXPECT_EQ(run.Next(), "ready");
    // Meanwhile the shell had the terminal: its modes, its own output.
    run.SetModes(run.start_modes);
    run.vt.Feed("\x1b[m\x1b[H\x1b[2J$ fg\r\n");
    kill(run.pid(), SIGCONT);
    EXPECT_EQ(run.Next(), "refreshed");
    EXPECT_TRUE(IsRaw(run.Modes()));
    EXPECT_EQ(run.vt.RowText(4).substr(0, 10), "entry form");
    EXPECT_EQ(run.vt.RowText(1).substr(0, 4), "    ");
    EXPECT_EQ(PcAttributeOf(run.vt.Cell(4, 1)), 0x0E);
    run.Ack();
    run.Wait();
}

TEST(TerminalSession, TooSmallTerminalShowsANoticeUntilEnlarged)
{
    RunOptions options;
    options.rows = 20;
    options.columns = 70;
    PtyRun run(options, [](const ChildLink& link) {
        InstallSignalHandlers();
        TerminalSession session;
        session.Start();
        Frame f;
        f.Text(3, 3, "title screen", 0x0F);
        session.Show(f.frame);
        f.Text(4, 3, "more", 0x0F);  // the model goes on meanwhile
        session.Show(f.frame);
        link.Say("ready");
        RefreshOnce(session, link);
        link.WaitAck();
        session.Finish(5, 1);
    });
    EXPECT_EQ(run.Next(), "ready");
    const std::string notice = TooSmallNotice(70, 20);
    ASSERT_LT(notice.size(), 70u);  // one row of the narrow terminal
    EXPECT_EQ(run.vt.RowText(1).substr(0, notice.size()), notice);
    EXPECT_EQ(run.vt.RowText(2), std::string(70, ' '));
    EXPECT_EQ(run.vt.RowText(3).substr(2, 12), std::string(12, ' '));
    run.Resize(25, 80);
    EXPECT_EQ(run.Next(), "refreshed");
    EXPECT_EQ(run.vt.RowText(1), std::string(80, ' '));
    EXPECT_EQ(run.vt.RowText(3).substr(2, 12), "title screen");
    EXPECT_EQ(run.vt.RowText(4).substr(2, 4), "more");
    EXPECT_EQ(PcAttributeOf(run.vt.Cell(3, 3)), 0x0F);
    run.Ack();
    run.Wait();
}

TEST(TerminalSession, HandOverAndTakeBackAroundACommand)
{
    RunOptions options;
    options.keys_at_requests = {"", "k"};  // a key typed as the command ends
    PtyRun run(options, [](const ChildLink& link) {
        TerminalSession session;
        session.Start();
        Frame f;
        f.Text(4, 1, "Print? Y", 0x0E);
        session.Show(f.frame);
        session.HandOver(5, 1);
        link.Say("handed over");
        link.WaitAck();
        const char command_output[] = "request id is lp-1\r\n";  // what the command writes
        [[maybe_unused]] ssize_t n = write(1, command_output, sizeof command_output - 1);
        int row = 0;
        int column = 0;
        const bool ok = session.TakeBack(row, column);
        link.Say(std::to_string(ok) + " " + std::to_string(row) + " " + std::to_string(column) + " " +
                 KeysWaiting(session.keyboard()));
        link.WaitAck();
        f.Text(6, 1, "after", 0x07);
        session.Adopt(f.frame);
        f.Text(7, 1, "next", 0x07);
        session.Show(f.frame);
        session.Finish(8, 1);
    });
    run.vt.Feed("\x1b[2;1H");
    EXPECT_EQ(run.Next(), "handed over");
    ExpectSameModes(run.Modes(), run.start_modes);
    EXPECT_TRUE(run.vt.Cursor().visible);
    EXPECT_EQ(run.vt.Cursor().shape, CursorLook::Underline);
    EXPECT_EQ(run.vt.Cursor().row, 5);
    EXPECT_EQ(run.vt.Cursor().column, 1);
    EXPECT_EQ(PcAttributeOf(run.vt.Cell(4, 1)), 0x0E);
    run.Ack();
    EXPECT_EQ(run.Next(), "1 6 1 6b");  // the key typed as the command ended waits for the program
    EXPECT_TRUE(IsRaw(run.Modes()));
    EXPECT_FALSE(run.vt.Cursor().visible);
    run.Ack();
    run.Wait();
    EXPECT_EQ(run.vt.RowText(5).substr(0, 18), "request id is lp-1");  // the command's text stays
    EXPECT_EQ(run.vt.RowText(7).substr(0, 4), "next");
}

TEST(TerminalSession, WithoutAnyTerminalTheDisplayGoesNowhere)
{
    int say[2];
    int out[2];
    ASSERT_EQ(pipe(say), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();  // no controlling terminal
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out[1], 1);
        TerminalSession session;
        const bool display = session.Start() == SessionStart::Screen;
        Frame f;
        f.Text(1, 1, "nowhere");
        session.Show(f.frame);
        session.Bell();
        const uint8_t bytes[] = {'o', 'k'};
        session.WriteOutput(bytes, sizeof bytes);
        int row = 0;
        int column = 0;
        session.HandOver(1, 1);
        const bool back = session.TakeBack(row, column);
        session.Finish(1, 1);
        const std::string said = std::to_string(display) + std::to_string(session.input_is_terminal()) +
                                 std::to_string(session.output_is_terminal()) +
                                 std::to_string(session.pause_watch_fd()) + std::to_string(back);
        [[maybe_unused]] ssize_t n = write(say[1], said.data(), said.size());
        _exit(0);
    }
    close(say[1]);
    close(out[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char buf[64] = {};
    const ssize_t n = read(say[0], buf, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "000-10");
    char outbuf[64] = {};
    const ssize_t m = read(out[0], outbuf, sizeof outbuf - 1);
    EXPECT_EQ(std::string(outbuf, m > 0 ? static_cast<size_t>(m) : 0), "ok");
    close(say[0]);
    close(out[0]);
}

}  // namespace
}  // namespace talvorin
