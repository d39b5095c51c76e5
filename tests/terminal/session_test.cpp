// The real terminal session in a pseudo-terminal: modes, the terminal's
// answers, drawing, and the terminal given back.
#include "terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "support/pty_harness.h"
#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

using testing::ChildLink;
using testing::CursorLook;
using testing::ExitStatus;
using testing::PcAttributeOf;
using testing::Printable;
using testing::PtyHarness;
using testing::PtyOptions;
using testing::SameModes;

// Gives two lowercase digits per byte with nothing between them, so "k" becomes "6b". Empty input
// becomes "-", which keeps a field in a space-separated message from vanishing.
std::string Hex(const std::string& bytes)
{
    std::string out;
    // Two digits and the terminating NUL fit in four bytes. The loop variable below is unsigned
    // char because a signed one would sign-extend bytes from 0x80 up and print more than two
    // digits.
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
    // ReadKey is called only after KeyWaiting has said yes, so the loop ends when the keyboard is
    // drained instead of blocking the child. The keys are consumed, and a second call tells only
    // what came later.
    while (keyboard.KeyWaiting()) {
        const Key key = keyboard.ReadKey();
        if (!out.empty()) out += ' ';
        if (key.kind == KeyKind::Char) {
            // The code is cut to one byte before it is printed, which suits the ASCII keys these
            // tests type. "ab" followed by the Up sequence comes out as "61 62 up".
            out += Hex(std::string(1, static_cast<char>(key.code)));
        } else if (key.kind == KeyKind::Named && key.name == KeyName::Up) {
            out += "up";
        } else {
            out += "other";
        }
    }
    return out.empty() ? "-" : out;
}

// A screen for the session to show, built in place by chained calls. The DisplayFrame points into
// this object's own cells, so a copy would still point at the original's array; the tests keep one
// local Frame and pass its frame member on.
struct Frame {
    std::array<uint8_t, kCellBufferBytes> cells{};
    DisplayFrame frame;

    Frame()
    {
        // Each cell is two bytes, the character first and its attribute second. A new frame is all
        // spaces in attribute 0x07, so anything a test does not write is expected to show as
        // blank.
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        frame.cells = cells.data();
    }
    // Rows and columns count from 1 on a screen 80 columns wide. Nothing is checked against the
    // edges: text running past column 80 goes on in the next row, and text past the last row would
    // write outside the array.
    Frame& Text(int row, int column, const std::string& text, uint8_t attribute = 0x07)
    {
        for (size_t k = 0; k < text.size(); ++k) {
            // The cell number is doubled because of the two bytes per cell. Row 2, column 3 gives
            // (80 + 2) * 2 = 164 for the first character and 166 for the second.
            const size_t i = static_cast<size_t>(((row - 1) * 80 + column - 1) + static_cast<int>(k)) * 2;
            cells[i] = static_cast<uint8_t>(text[k]);
            cells[i + 1] = attribute;
        }
        return *this;
    }
    // Every call sets all four cursor fields, so Cursor(false) also moves the place back to 1,1
    // and the shape to underline. The cells are not touched.
    Frame& Cursor(bool shown, int row = 1, int column = 1, CursorShape shape = CursorShape::Underline)
    {
        frame.cursor_shown = shown;
        frame.cursor_row = row;
        frame.cursor_column = column;
        frame.cursor_shape = shape;
        return *this;
    }
};

// Raw here means no signal keys, line editing, echo, flow control or CR/NL translation on input,
// and a read that returns as soon as one byte is there. Output flags are not looked at.
bool IsRaw(const termios& m)
{
    return (m.c_lflag & (ISIG | ICANON | ECHO | IEXTEN)) == 0 &&
           (m.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR)) == 0 && m.c_cc[VMIN] == 1 &&
           m.c_cc[VTIME] == 0;
}

// What the terminal sends for the Left key: its cursor key mode, set by smkx and rmkx.
std::string LeftKey(PtyHarness& pty) { return Printable(pty.KeyBytes(VTERM_KEY_LEFT)); }
// Printable text, with a backslash and an E standing for the escape byte. The O form is sent in
// application cursor key mode, the bracket form in normal mode, so comparing with LeftKey tells
// which mode the terminal is in.
constexpr const char* kKeypadLeft = "\\EOD";
constexpr const char* kNormalLeft = "\\E[D";

// Runs all four combinations of redirected stdin and stdout. In each the session must still find
// the pseudo-terminal, draw on it and give it back, while program output follows stdout.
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
        testing::TempDir dir;
        PtyOptions options;
        options.SetUpTerminal("\x1b[7;12H");  // where the shell left the cursor
        if (c.stdin_redirected) options.StdinFrom("/dev/null");
        if (c.stdout_redirected) options.StdoutTo(dir.File("out"));
        PtyHarness pty;
        ASSERT_TRUE(pty.StartFunction(options, [](const ChildLink& link) {
            TerminalSession session;
            const bool display = session.Start() == SessionStart::Screen;
            session.AwaitAnswers();
            std::ostringstream said;
            // The order of the fields is display, input, output, pause watch, row, column. With
            // nothing redirected the message is "1 1 1 0 7 12"; with only stdin redirected it is
            // "1 0 1 1 7 12".
            said << display << ' ' << session.input_is_terminal() << ' ' << session.output_is_terminal()
                 << ' ' << (session.pause_watch_fd() >= 0) << ' ' << session.start_row() << ' '
                 << session.start_column();
            link.Say(said.str());
            // Holds the child while the parent looks at the raw modes and the keypad. Without the
            // wait, Finish could restore both before they are checked.
            link.WaitAck();
            Frame f;
            f.Text(2, 3, "on the display");
            session.Show(f.frame);
            const uint8_t out[] = {'o', 'u', 't', '\r', '\n'};
            session.WriteOutput(out, sizeof out);
            session.Finish(3, 1);
        }));
        std::ostringstream want;
        // A descriptor to watch for pause is expected exactly when stdin is redirected, hence the
        // same flag appears once negated and once as it is.
        want << "1 " << !c.stdin_redirected << ' ' << !c.stdout_redirected << ' ' << c.stdin_redirected
             << " 7 12";
        EXPECT_EQ(pty.NextMessage(), want.str());
        EXPECT_TRUE(IsRaw(pty.SlaveModes()));
        EXPECT_EQ(LeftKey(pty), kKeypadLeft);
        pty.Ack();
        EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
        EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()));
        EXPECT_EQ(LeftKey(pty), kNormalLeft);
        // RowText is indexed from 0, so column 3 of the frame is position 2 of the string.
        EXPECT_EQ(pty.RowText(2).substr(2, 14), "on the display");
        if (c.stdout_redirected) {
            // The bytes must reach the file unchanged, carriage return included.
            EXPECT_EQ(testing::ReadFile(dir.File("out")), "out\r\n");
        }
    }
}

// The start does not wait for the answers; they come out of the keys whenever
// they come, and the keys typed around them stay.
TEST(TerminalSession, StartPositionAndKeysTypedAhead)
{
    struct Case {
        const char* what;
        bool answer;
        const char* keys;
        int vt_row, vt_column;
        int row, column;
        const char* keys_read;  // as KeysWaiting tells them
    };
    // The terminal is 40 by 120 while the session's screen is 25 by 80, so a cursor at 33,100 is
    // reported as 25,80. With no answer the position falls back to 1,1. Enter must be read as 0d,
    // not translated to 0a.
    const Case cases[] = {
        {"answered", true, "", 7, 12, 7, 12, "-"},
        {"keys typed around the answer", true, "ab\x1b[A", 3, 40, 3, 40, "61 62 up"},
        {"below the screen on a larger terminal", true, "", 33, 100, 25, 80, "-"},
        {"no answer", false, "", 7, 12, 1, 1, "-"},
        {"no answer, keys typed", false, "xy\r", 7, 12, 1, 1, "78 79 0d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options;
        options.Size(40, 120).SetUpTerminal("\x1b[" + std::to_string(c.vt_row) + ";" + std::to_string(c.vt_column) + "H");
        options.keys_before_answers = {c.keys};
        if (!c.answer) options.NoAnswers();
        PtyHarness pty;
        ASSERT_TRUE(pty.StartFunction(options, [](const ChildLink& link) {
            TerminalSession session;
            session.Start();
            // Has to return even when the terminal never answers, since the last two cases still
            // expect a message from the child.
            session.AwaitAnswers();
            link.Say(std::to_string(session.start_row()) + " " + std::to_string(session.start_column()) + " " +
                     KeysWaiting(session.keyboard()));
            session.Finish(session.start_row(), session.start_column());
        }));
        EXPECT_EQ(pty.NextMessage(), std::to_string(c.row) + " " + std::to_string(c.column) + " " + c.keys_read);
        EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    }
}

// Outside a UTF-8 locale the terminal is asked whether it decodes UTF-8: a
// character of two bytes, and where the cursor went. The probe leaves the
// terminal as it was (its row blank, the cursor back); the PC glyphs are
// drawn where the cursor moved one column. In a UTF-8 locale nothing is asked.
TEST(TerminalSession, GlyphProbeOutsideAUtf8Locale)
{
    struct Case {
        const char* what;
        const char* locale;
        bool utf8_terminal;
        bool probed;
        const char* corner;  // how code 201 shows
    };
    // Code 201 is a double-line corner. It is drawn as such when the locale or the probe says
    // UTF-8, and as a plain "+" when the probe finds 8-bit characters.
    const Case cases[] = {
        {"C locale, a terminal that decodes UTF-8", "C", true, true, "╔"},
        {"C locale, a terminal of 8-bit characters", "C", false, true, "+"},
        {"UTF-8 locale", "C.UTF-8", true, false, "╔"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options;
        options.Env("LANG", c.locale).SetUpTerminal("\x1b[7;12H");
        if (!c.utf8_terminal) options.NotUtf8();
        PtyHarness pty;
        ASSERT_TRUE(pty.StartFunction(options, [](const ChildLink& link) {
            TerminalSession session;
            session.Start();
            session.AwaitAnswers();
            link.Say("answered");
            // The child stops between the answers and the first drawing, so the output examined by
            // the parent holds only what the start wrote.
            link.WaitAck();
            Frame f;
            f.cells[0] = 201;
            session.Show(f.frame);
            session.Finish(2, 1);
        }));
        EXPECT_EQ(pty.NextMessage(), "answered");
        // The two bytes are one character in UTF-8 but two in an 8-bit set, so the cursor's column
        // afterwards tells the two kinds of terminal apart.
        EXPECT_EQ(pty.Output().find("\xc2\xa3") != std::string::npos, c.probed) << Printable(pty.Output());
        // One cursor position request asks for the start position; the second is there only when
        // the probe needs to know where the cursor went.
        EXPECT_EQ(testing::CountOf(pty.Output(), "\x1b[6n"), c.probed ? 2u : 1u) << Printable(pty.Output());
        EXPECT_EQ(pty.RowText(7), std::string(80, ' ')) << pty.Dump();
        EXPECT_EQ(pty.Cursor().row, 7);
        EXPECT_EQ(pty.Cursor().column, 12);
        pty.Ack();
        EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
        EXPECT_EQ(pty.Cell(1, 1).Utf8(), c.corner);
    }
}

// The end leaves the screen as it is and the terminal as it was found: its
// modes, keypad mode off, attributes reset, the cursor at the place given and
// in the shape the terminal said it had at start.
TEST(TerminalSession, FinishLeavesTheScreenAndGivesTheTerminalBack)
{
    PtyHarness pty;
    // The sequence sets a steady bar, which is why a bar that does not blink is expected at the
    // end.
    ASSERT_TRUE(pty.StartFunction(PtyOptions{}.SetUpTerminal("\x1b[6 q"), [](const ChildLink&) {
        TerminalSession session;
        // AwaitAnswers is not called here, yet the bar must come back, so the restoring may not
        // depend on the caller having waited.
        session.Start();
        Frame f;
        // The cursor is first shown as an underline and then hidden, which leaves Finish both a
        // shape and a visibility to undo.
        f.Text(3, 3, "hello", 0x1E).Cursor(true, 3, 8, CursorShape::Underline);
        session.Show(f.frame);
        f.Cursor(false);
        session.Show(f.frame);
        // Column 81 is one past the right edge of the screen; the cursor is expected to end in
        // column 80.
        session.Finish(10, 81);
    }));
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()));
    EXPECT_EQ(LeftKey(pty), kNormalLeft);
    EXPECT_TRUE(pty.Cursor().visible);
    EXPECT_EQ(pty.Cursor().row, 10);
    EXPECT_EQ(pty.Cursor().column, 80);
    EXPECT_EQ(pty.Cursor().shape, CursorLook::Bar);
    EXPECT_FALSE(pty.Cursor().blinking);
    EXPECT_EQ(pty.RowText(3).substr(2, 5), "hello");  // nothing cleared
    EXPECT_EQ(PcAttributeOf(pty.Cell(3, 3)), 0x1E);
    // Written straight to the terminal, as a shell would do next. The character takes whatever
    // attributes were left behind, and the default foreground, -1, shows that the colours of the
    // frame are gone.
    pty.WriteToTerminal("x");
    pty.Pump(0);
    ASSERT_TRUE(pty.WaitUntil([&] { return pty.Cell(10, 80).ch == U'x'; }, "the x written after the end"));
    EXPECT_EQ(pty.Cell(10, 80).fg, -1);  // attributes reset
}

// The child never calls Finish; the signal alone must bring about the restoring. Each signal gets
// a fresh terminal and child, because it ends the process.
TEST(TerminalSession, SignalsFromOutsideGiveTheTerminalBack)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        PtyHarness pty;
        ASSERT_TRUE(pty.StartFunction(PtyOptions{}.SetUpTerminal("\x1b[6 q"), [](const ChildLink& link) {
            InstallSignalHandlers();
            TerminalSession session;
            session.Start();
            session.AwaitAnswers();  // the shape to give back is known
            Frame f;
            // The high bit of 0x8F is blink, an attribute that would show on later text if it were
            // not reset. The parent's last check looks for just that.
            f.Text(1, 1, "working", 0x8F).Cursor(true, 1, 8, CursorShape::Underline);
            session.Show(f.frame);
            f.Cursor(false);
            session.Show(f.frame);
            link.Say("ready");
            while (true) pause();
        }));
        EXPECT_EQ(pty.NextMessage(), "ready");
        EXPECT_TRUE(IsRaw(pty.SlaveModes()));
        EXPECT_FALSE(pty.Cursor().visible);
        pty.SendSignal(sig);
        // The child must die of the signal itself rather than exit with a code, so that whoever
        // waits for it sees the true cause.
        EXPECT_EQ(pty.WaitForExit(), ExitStatus::Signal(sig));
        EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()));
        EXPECT_EQ(LeftKey(pty), kNormalLeft);
        EXPECT_TRUE(pty.Cursor().visible);
        EXPECT_EQ(pty.Cursor().shape, CursorLook::Bar);
        EXPECT_FALSE(pty.Cursor().blinking);
        // No cursor place is promised after a signal, so the test takes the place where the cursor
        // is and expects the x there.
        const int row = pty.Cursor().row;
        const int column = pty.Cursor().column;
        pty.WriteToTerminal("x");
        ASSERT_TRUE(pty.WaitUntil([&] { return pty.Cell(row, column).ch == U'x'; }, "the x written after the end"));
        EXPECT_FALSE(pty.Cell(row, column).blink);
    }
}

// The child waits for a signal to wake it, lets the session refresh and says so.
void RefreshOnce(TerminalSession& session, const ChildLink& link)
{
    // Waits without a time limit. The result of poll is ignored because a signal may also
    // interrupt the call itself, and the refresh is due either way.
    pollfd p{SignalWakeFd(), POLLIN, 0};
    poll(&p, 1, -1);
    session.Refresh();
    // Said only after Refresh has returned, so the parent does not examine a screen that is still
    // to be redrawn.
    link.Say("refreshed");
}

// No real stop takes place: the parent plays the shell by changing modes and screen, then sends
// SIGCONT. The child shows no new frame afterwards, so the session must redraw from the last one
// it was given.
TEST(TerminalSession, ContinueAfterAStopTakesTheTerminalAgain)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.StartFunction(PtyOptions{}, [](const ChildLink& link) {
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
    }));
    EXPECT_EQ(pty.NextMessage(), "ready");
    // Meanwhile the shell had the terminal: its modes, its keypad, its own output.
    pty.SetSlaveModes(pty.StartModes());
    // In order: normal cursor keys, numeric keypad, attributes reset, cursor home, screen cleared,
    // then a prompt line. Each is something the refresh has to undo.
    pty.WriteToTerminal("\x1b[?1l\x1b>\x1b[m\x1b[H\x1b[2J$ fg\r\n");
    ASSERT_TRUE(pty.WaitForText(1, 1, "$ fg"));
    pty.SendSignal(SIGCONT);
    EXPECT_EQ(pty.NextMessage(), "refreshed");
    EXPECT_TRUE(IsRaw(pty.SlaveModes()));
    EXPECT_EQ(LeftKey(pty), kKeypadLeft);
    EXPECT_EQ(pty.RowText(4).substr(0, 10), "entry form");
    // The shell's "$ fg" must be overwritten by the frame's blank first row, so cells that are
    // blank in the frame have to be redrawn too.
    EXPECT_EQ(pty.RowText(1).substr(0, 4), "    ");
    EXPECT_EQ(PcAttributeOf(pty.Cell(4, 1)), 0x0E);
    pty.Ack();
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
}

TEST(TerminalSession, TooSmallTerminalShowsANoticeUntilEnlarged)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.StartFunction(PtyOptions{}.Size(20, 70), [](const ChildLink& link) {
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
    }));
    EXPECT_EQ(pty.NextMessage(), "ready");
    // Takes columns before rows, whereas Size and Resize take rows before columns.
    const std::string notice = TooSmallNotice(70, 20);
    ASSERT_LT(notice.size(), 70u);  // one row of the narrow terminal
    EXPECT_EQ(pty.RowText(1).substr(0, notice.size()), notice);
    EXPECT_EQ(pty.RowText(2), std::string(70, ' '));
    EXPECT_EQ(pty.RowText(3).substr(2, 12), std::string(12, ' '));
    // The change of size is what wakes the child out of RefreshOnce; no signal is sent by hand
    // here.
    pty.Resize(25, 80);
    EXPECT_EQ(pty.NextMessage(), "refreshed");
    EXPECT_EQ(pty.RowText(1), std::string(80, ' '));
    EXPECT_EQ(pty.RowText(3).substr(2, 12), "title screen");
    // This text was added while the notice was up, so the redraw has to use the latest frame, not
    // the one from before.
    EXPECT_EQ(pty.RowText(4).substr(2, 4), "more");
    EXPECT_EQ(PcAttributeOf(pty.Cell(3, 3)), 0x0F);
    pty.Ack();
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
}

// Around a command the terminal is in its own modes with the keypad as the
// shell has it; taken back, the program's modes and keypad mode again, and the
// cursor where the command left it.
TEST(TerminalSession, HandOverAndTakeBackAroundACommand)
{
    PtyOptions options;
    options.SetUpTerminal("\x1b[2;1H");
    // The empty first entry keeps the key away from the first answer. The child reads the keyboard
    // only after TakeBack, where k must turn up as 6b.
    options.keys_before_answers = {"", "k"};  // a key typed as the command ends
    PtyHarness pty;
    ASSERT_TRUE(pty.StartFunction(options, [](const ChildLink& link) {
        TerminalSession session;
        session.Start();
        Frame f;
        f.Text(4, 1, "Print? Y", 0x0E);
        session.Show(f.frame);
        session.HandOver(5, 1);
        link.Say("handed over");
        link.WaitAck();
        const char command_output[] = "request id is lp-1\r\n";  // what the command writes
        // Goes past the session straight to the terminal, as another process would. It starts at
        // 5,1, where HandOver left the cursor, and the line end moves it to 6,1, the place
        // TakeBack must report. The NUL is left out.
        [[maybe_unused]] ssize_t n = write(1, command_output, sizeof command_output - 1);
        int row = 0;
        int column = 0;
        const bool ok = session.TakeBack(row, column);
        link.Say(std::to_string(ok) + " " + std::to_string(row) + " " + std::to_string(column) + " " +
                 KeysWaiting(session.keyboard()));
        link.WaitAck();
        f.Text(6, 1, "after", 0x07);
        // Row 5 is blank in f while the screen holds the command's text there. That text must
        // survive the Show below, so Adopt has to take f as what is already on the screen, and
        // Show then draws only what changed since, the word in row 7.
        session.Adopt(f.frame);
        f.Text(7, 1, "next", 0x07);
        session.Show(f.frame);
        session.Finish(8, 1);
    }));
    EXPECT_EQ(pty.NextMessage(), "handed over");
    EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()));
    EXPECT_EQ(LeftKey(pty), kNormalLeft);
    EXPECT_TRUE(pty.Cursor().visible);
    EXPECT_EQ(pty.Cursor().shape, CursorLook::Underline);
    EXPECT_EQ(pty.Cursor().row, 5);
    EXPECT_EQ(pty.Cursor().column, 1);
    EXPECT_EQ(PcAttributeOf(pty.Cell(4, 1)), 0x0E);
    pty.Ack();
    // The fields are success, row, column and the waiting keys.
    EXPECT_EQ(pty.NextMessage(), "1 6 1 6b");  // the key typed as the command ended waits for the program
    EXPECT_TRUE(IsRaw(pty.SlaveModes()));
    EXPECT_EQ(LeftKey(pty), kKeypadLeft);
    EXPECT_FALSE(pty.Cursor().visible);
    pty.Ack();
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_EQ(pty.RowText(5).substr(0, 18), "request id is lp-1");  // the command's text stays
    EXPECT_EQ(pty.RowText(7).substr(0, 4), "next");
}

// Forks directly instead of using PtyHarness, since the child must have no terminal at all. The
// calls that draw, beep or hand over must then pass harmlessly, while program output still
// arrives.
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
        // Five values run together without separators: three zeros for display, input and output,
        // -1 for the watch descriptor, and 0 for the failed TakeBack, which reads "000-10".
        const std::string said = std::to_string(display) + std::to_string(session.input_is_terminal()) +
                                 std::to_string(session.output_is_terminal()) +
                                 std::to_string(session.pause_watch_fd()) + std::to_string(back);
        [[maybe_unused]] ssize_t n = write(say[1], said.data(), said.size());
        // Leaves at once, so the forked copy of the test program neither runs exit handlers nor
        // flushes buffers inherited from the parent.
        _exit(0);
    }
    // The parent gives up its own write ends; otherwise a read from a pipe the child never wrote
    // to would wait forever instead of returning 0.
    close(say[1]);
    close(out[1]);
    int status = 0;
    // Waiting before reading works because the few bytes written fit in the pipes, so the child
    // cannot block on a full one.
    waitpid(pid, &status, 0);
    char buf[64] = {};
    const ssize_t n = read(say[0], buf, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "000-10");
    char outbuf[64] = {};
    const ssize_t m = read(out[0], outbuf, sizeof outbuf - 1);
    // Exact equality also shows that neither the frame nor the bell leaked into the program's
    // output.
    EXPECT_EQ(std::string(outbuf, m > 0 ? static_cast<size_t>(m) : 0), "ok");
    close(say[0]);
    close(out[0]);
}

}  // namespace
}  // namespace talvorin
