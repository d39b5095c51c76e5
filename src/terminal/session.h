// The real terminal session: raw input and its keyboard, the display drawn
// through the renderer, the terminal asked at start what it shows (cursor
// position and style, whether it decodes UTF-8) and after a system command
// where its cursor is, and the terminal given back as it was found at every
// end of a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/display.h"
#include "console/handover.h"
#include "platform/tty.h"
#include "terminal/render.h"
#include "terminal/terminal_keyboard.h"
#include "terminal/terminfo.h"

namespace talvorin {

enum class SessionStart : uint8_t {
    Screen,    // a terminal to draw on
    NoScreen,  // none (or none that can show the screen behind a redirected output): the display goes nowhere
    Refused,   // standard output is a terminal that cannot show the screen: the run must not go on
};

class TerminalSession : public Display, public TerminalHandover {
public:
    TerminalSession();
    ~TerminalSession() override;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads the entry of $TERM, finds the terminals, sets raw mode, makes the
    // keyboard and the renderer, asks the terminal what it shows and registers
    // what the signal handlers restore. It does not wait for the answers:
    // they are taken whenever they come. A terminal on standard output that
    // cannot place the cursor is refused before anything is sent to it: one
    // line on standard error says why. The signal handlers themselves are
    // installed by the program entry.
    SessionStart Start();

    bool input_is_terminal() const { return input_.valid; }
    bool output_is_terminal() const { return output_is_terminal_; }
    int input_fd() const { return 0; }
    // Where the timed pause watches for key presses when standard input is not
    // a terminal (the controlling terminal), else -1.
    int pause_watch_fd() const { return pause_watch_fd_; }
    // The cursor position at start as the terminal reported it (1, 1 until its answer has come).
    int start_row() const { return start_row_; }
    int start_column() const { return start_column_; }
    // The terminfo entry of $TERM, read once at Start for the display and the keys.
    const Terminfo& terminfo() const { return terminfo_; }

    // Reads the terminal until every query sent has its answers, or until the
    // wait for them is over: what runs next (a command, the shell) then does
    // not get them as typed text.
    void AwaitAnswers();

    // The keyboard of the session (made by Start): it holds the keys typed
    // around the cursor position reports too.
    TerminalKeyboard& keyboard() { return *keyboard_; }

    // After a signal woke the key wait (the wake pipe is drained here): on a
    // resize the size is read again and everything repainted; on a continue
    // raw mode is set again and everything repainted.
    void Refresh();

    // The end of every run: cursor at (row, column) in the terminal's own shape,
    // attributes and scroll region reset, the start modes back. Nothing cleared.
    void Finish(int row, int column);

    // Display
    void Show(const DisplayFrame& frame) override;
    void Bell() override;
    void WriteOutput(const uint8_t* bytes, size_t count) override;
    void Adopt(const DisplayFrame& frame) override;

    // TerminalHandover
    void HandOver(int row, int column) override;
    bool TakeBack(int& row, int& column) override;

private:
    struct TtyModes {
        int fd = -1;
        bool valid = false;
        termios start{};
        termios raw{};
    };

    // The jobs of Start, in turn.
    bool RefuseUndrawable();
    void FindTerminals(bool input_tty);
    void TakeModes(bool input_tty);
    void MakeKeyboard();
    void MakeRenderer();
    void AskTheTerminal();
    void RegisterRestore();

    void SetRaw();
    void SetStartModes();
    void ReadSize();
    bool CanAsk();
    std::string PositionRequest() const;
    bool ReadCursorPosition(int& row, int& column);
    void TakeReply(const TerminalReply& reply);
    void TakeProbeAnswer(int column);
    bool TooSmall() const;
    void ShowNotice();
    void RepaintAll();
    void KeepFrame(const DisplayFrame& frame);
    void Send(const std::string& bytes);

    bool started_ = false;
    bool finished_ = false;
    bool output_is_terminal_ = false;
    int display_fd_ = -1;
    bool display_opened_ = false;  // display_fd_ is our own /dev/tty
    int pause_watch_fd_ = -1;
    bool pause_watch_opened_ = false;
    TtyModes input_;
    TtyModes display_;
    int start_row_ = 1;
    int start_column_ = 1;
    int rows_ = kScreenRows;
    int columns_ = kScreenColumns;
    bool notice_shown_ = false;
    Terminfo terminfo_;
    std::unique_ptr<TerminalKeyboard> keyboard_;
    int64_t query_sent_ns_ = -1;  // when the last query went to the terminal
    int start_query_ = -1;        // the number of the query sent at start
    bool probe_open_ = false;     // the glyph probe's answer may still come
    bool handed_over_ = false;    // a command has the terminal
    std::unique_ptr<Renderer> renderer_;
    bool have_frame_ = false;
    std::array<uint8_t, kCellBufferBytes> frame_cells_{};
    DisplayFrame frame_;
};

// The line on standard error for a terminal `term` that cannot show the screen.
std::string CannotShowScreenNotice(const std::string& term);

// The line shown instead of the screen while the terminal is too small.
std::string TooSmallNotice(int columns, int rows);

}  // namespace talvorin
