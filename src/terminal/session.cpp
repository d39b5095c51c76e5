// The real terminal session: modes, drawing, the terminal's answers and the terminal given back.
#include "terminal/session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/all_bytes.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/user_locale.h"

namespace talvorin {

namespace {

// How long the answers to a query are waited for where they are needed (the
// cursor after a command) or must not reach what runs next: about a second,
// so that a slow link still gets its answer. The attributes request goes last,
// and terminals answer in order: its answer says that nothing more is coming.
constexpr int64_t kReplyTimeoutNs = 1'000'000'000;
// A terminal that has answered before answers again: before a command and at
// the end of a run its open answers are waited for this long after the query.
constexpr int64_t kAnsweringTerminalTimeoutNs = 3'000'000'000;
constexpr char kDefaultReportRequest[] = "\x1b[6n";
constexpr char kAttributesRequest[] = "\x1b[c";
// The glyph probe's character: two bytes in UTF-8, one column wide wherever
// UTF-8 is decoded (it is no East Asian ambiguous width), and neither byte a
// C1 control to a terminal of 8-bit characters, which shows it as two.
constexpr char kProbeCharacter[] = "\xc2\xa3";  // £
// Where the probe's answer puts the cursor on a terminal that decodes UTF-8:
// the probe is written from column 1.
constexpr int kProbeColumnInUtf8 = 2;

// DECSCUSR for the cursor style `style`.
std::string CursorStyleBytes(int style) { return "\x1b[" + std::to_string(style) + " q"; }

}  // namespace

std::string CannotShowScreenNotice(const std::string& term)
{
    return "talvorin: the terminal type \"" + term +
           "\" cannot place the cursor, so the screen cannot be shown; run talvorin on a terminal with "
           "TERM=xterm-256color, xterm, screen-256color, tmux-256color, linux or vt100";
}

std::string TooSmallNotice(int columns, int rows)
{
    // One row: the long form where it fits, a shorter one on a narrow terminal.
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    std::string notice = "talvorin needs a terminal of at least 80x25 (now " + size + ") - please enlarge it";
    if (static_cast<int>(notice.size()) >= columns) notice = "talvorin: enlarge to 80x25 (now " + size + ")";
    if (static_cast<int>(notice.size()) >= columns) notice.resize(columns > 1 ? static_cast<size_t>(columns - 1) : 0);
    return notice;
}

TerminalSession::TerminalSession() { frame_.cells = frame_cells_.data(); }

TerminalSession::~TerminalSession()
{
    if (started_ && !finished_) {
        // Left without Finish (an exception on the way out): give the modes back.
        if (renderer_ && display_fd_ >= 0) Send(RestoreBytes(renderer_->caps(), rows_));
        SetStartModes();
        SetTerminalRestore(-1, termios{}, -1, nullptr, 0);
    }
    if (display_opened_) CloseTerminal(display_fd_);
    if (pause_watch_opened_) CloseTerminal(pause_watch_fd_);
}

SessionStart TerminalSession::Start()
{
    started_ = true;
    output_is_terminal_ = IsTerminal(1);
    if (RefuseUndrawable()) return SessionStart::Refused;
    const bool input_tty = IsTerminal(0);
    FindTerminals(input_tty);
    TakeModes(input_tty);
    MakeKeyboard();
    MakeRenderer();
    AskTheTerminal();
    RegisterRestore();
    return display_fd_ >= 0 ? SessionStart::Screen : SessionStart::NoScreen;
}

bool TerminalSession::RefuseUndrawable()
{
    const char* term = std::getenv("TERM");
    terminfo_ = LoadTerminfo(term != nullptr ? term : "");
    // A terminal that cannot place the cursor is never driven: on standard
    // output it is refused before any byte reaches it; behind a redirected
    // output the run goes on without a screen.
    if (!output_is_terminal_ || CanShowScreen(terminfo_)) return false;
    finished_ = true;
    WriteToTerminal(2, CannotShowScreenNotice(terminfo_.term) + "\n");
    return true;
}

void TerminalSession::FindTerminals(bool input_tty)
{
    if (output_is_terminal_) {
        display_fd_ = 1;
    } else if (CanShowScreen(terminfo_)) {
        display_fd_ = OpenControllingTerminal();
        display_opened_ = display_fd_ >= 0;
    }
    if (input_tty) return;
    if (display_opened_) {
        pause_watch_fd_ = display_fd_;
    } else {
        pause_watch_fd_ = OpenControllingTerminal();
        pause_watch_opened_ = pause_watch_fd_ >= 0;
    }
}

void TerminalSession::TakeModes(bool input_tty)
{
    // Both modes are read before either is changed: they are usually one terminal.
    if (input_tty && ReadTerminalModes(0, input_.start)) {
        input_.fd = 0;
        input_.valid = true;
        input_.raw = RawModes(input_.start);
    }
    if (display_fd_ >= 0) {
        if (ReadTerminalModes(display_fd_, display_.start)) {
            display_.fd = display_fd_;
            display_.valid = true;
            display_.raw = RawModes(display_.start);
        } else {
            // No terminal after all: nothing is drawn.
            if (display_opened_) CloseTerminal(display_fd_);
            display_opened_ = false;
            display_fd_ = -1;
        }
    }
    SetRaw();
}

void TerminalSession::MakeKeyboard()
{
    keyboard_ =
        std::make_unique<TerminalKeyboard>(0, input_.valid, pause_watch_fd_, [this] { Refresh(); }, terminfo_);
    keyboard_->SetReplyHandler([this](const TerminalReply& reply) { TakeReply(reply); });
}

void TerminalSession::MakeRenderer()
{
    const TtyModes& line = display_.valid ? display_ : input_;
    terminfo_.padding = PaddingOf(terminfo_, line.valid ? BaudOf(line.start) : 0);
    if (display_fd_ < 0) return;
    TerminalSetting setting;
    setting.utf8 = LocaleIsUtf8();
    const char* tmux = std::getenv("TMUX");
    setting.inside_tmux = tmux != nullptr && *tmux != '\0';
    TerminalCaps caps;
    MakeTerminalCaps(terminfo_, setting, caps);
    renderer_ = std::make_unique<Renderer>(caps);
    ReadSize();
}

void TerminalSession::AskTheTerminal()
{
    if (display_fd_ < 0 || !renderer_) return;
    const TerminalCaps& caps = renderer_->caps();
    // The keys send the strings the entry names for them.
    std::string out = caps.smkx;
    TerminalQuery query;
    const bool ask = CanAsk();
    if (ask) {
        out += PositionRequest();
        if (!caps.cursor_style_request.empty()) {
            out += caps.cursor_style_request;
            query.cursor_style = true;
        }
        if (!caps.utf8) {
            // Outside a UTF-8 locale: does the terminal decode UTF-8 all the
            // same? The probe goes from column 1 and is blanked out again.
            out += caps.sc + caps.cr + kProbeCharacter + PositionRequest() + caps.cr + "  " + caps.rc;
            query.positions = 2;
            probe_open_ = true;
        }
        out += kAttributesRequest;
    }
    Send(out);
    if (!ask) return;
    start_query_ = keyboard_->NoteQuerySent(query);
    query_sent_ns_ = MonotonicNanos();
}

void TerminalSession::RegisterRestore()
{
    const TtyModes& modes = input_.valid ? input_ : display_;
    if (!modes.valid) {
        SetTerminalRestore(-1, termios{}, -1, nullptr, 0);
        return;
    }
    const std::string bytes =
        renderer_ && display_fd_ >= 0 ? RestoreBytes(renderer_->caps(), rows_) : std::string();
    SetTerminalRestore(modes.fd, modes.start, display_fd_, bytes.data(), bytes.size());
    SetTerminalResume(modes.raw);
}

void TerminalSession::SetRaw()
{
    if (input_.valid) SetTerminalModes(input_.fd, input_.raw);
    if (display_.valid) SetTerminalModes(display_.fd, display_.raw);
}

void TerminalSession::SetStartModes()
{
    if (display_.valid) SetTerminalModes(display_.fd, display_.start);
    if (input_.valid) SetTerminalModes(input_.fd, input_.start);
}

void TerminalSession::ReadSize()
{
    if (!ReadTerminalSize(display_fd_, rows_, columns_)) {
        rows_ = 0;  // unknown: taken to be large enough
        columns_ = 0;
    }
    if (renderer_) renderer_->SetTerminalRows(rows_);
}

bool TerminalSession::CanAsk()
{
    // The answers come on the terminal's input: standard input when that is
    // the terminal, else the controlling terminal. The keyboard reads them
    // there and keeps the keys typed meanwhile.
    return display_fd_ >= 0 && renderer_ && keyboard_->ReadsReplies();
}

std::string TerminalSession::PositionRequest() const
{
    const std::string& request = renderer_->caps().u7;
    return request.empty() ? std::string(kDefaultReportRequest) : request;
}

bool TerminalSession::ReadCursorPosition(int& row, int& column)
{
    if (!CanAsk()) return false;
    Send(PositionRequest() + kAttributesRequest);
    const int query = keyboard_->NoteQuerySent();
    query_sent_ns_ = MonotonicNanos();
    return keyboard_->AwaitPosition(query, query_sent_ns_ + kReplyTimeoutNs, row, column);
}

void TerminalSession::TakeReply(const TerminalReply& reply)
{
    if (reply.query != start_query_ || !renderer_) return;
    switch (reply.kind) {
    case TerminalReply::Kind::Position:
        if (reply.report == 0) {
            start_row_ = std::clamp(reply.row, 1, kScreenRows);
            start_column_ = std::clamp(reply.column, 1, kScreenColumns);
        } else {
            TakeProbeAnswer(reply.column);
        }
        return;
    case TerminalReply::Kind::CursorStyle:
        // The shape found at start is the one given back at every end.
        if (reply.style < 0) return;
        renderer_->SetCursorShapeReset(CursorStyleBytes(reply.style));
        RegisterRestore();
        return;
    case TerminalReply::Kind::Attributes:
        probe_open_ = false;  // no probe answer before it: none is coming
        return;
    }
}

void TerminalSession::TakeProbeAnswer(int column)
{
    if (!probe_open_) return;
    probe_open_ = false;
    if (column != kProbeColumnInUtf8) return;  // two columns: the stand-ins stay
    renderer_->UseUtf8Glyphs();
    // What is drawn already is drawn again in the PC glyphs.
    if (have_frame_ && !notice_shown_ && !handed_over_) Send(renderer_->Show(frame_));
}

void TerminalSession::AwaitAnswers()
{
    // Answers still on their way would reach a command or the shell as typed text.
    if (!keyboard_ || query_sent_ns_ < 0) return;
    const int64_t wait = keyboard_->HasAnswered() ? kAnsweringTerminalTimeoutNs : kReplyTimeoutNs;
    keyboard_->AwaitReplies(query_sent_ns_ + wait);
}

bool TerminalSession::TooSmall() const
{
    return (rows_ > 0 && rows_ < kScreenRows) || (columns_ > 0 && columns_ < kScreenColumns);
}

void TerminalSession::ShowNotice()
{
    const TerminalCaps& caps = renderer_->caps();
    Send(caps.sgr0 + caps.clear + TooSmallNotice(columns_, rows_));
    renderer_->ForgetModes();
    notice_shown_ = true;
}

void TerminalSession::RepaintAll()
{
    notice_shown_ = false;
    if (have_frame_) Send(renderer_->Repaint(frame_));
}

void TerminalSession::KeepFrame(const DisplayFrame& frame)
{
    std::memcpy(frame_cells_.data(), frame.cells, kCellBufferBytes);
    frame_.cursor_row = frame.cursor_row;
    frame_.cursor_column = frame.cursor_column;
    frame_.cursor_shown = frame.cursor_shown;
    frame_.cursor_shape = frame.cursor_shape;
    frame_.scrolls = frame.scrolls;
    have_frame_ = true;
}

void TerminalSession::Send(const std::string& bytes) { WriteToTerminal(display_fd_, bytes); }

void TerminalSession::Show(const DisplayFrame& frame)
{
    // An answer to the glyph probe that is in by now decides the first frame's glyphs.
    if (!have_frame_ && probe_open_) keyboard_->TakeWaitingInput();
    KeepFrame(frame);
    if (display_fd_ < 0 || !renderer_) return;
    if (TooSmall()) {
        if (!notice_shown_) ShowNotice();
        return;
    }
    if (notice_shown_) {
        RepaintAll();
        return;
    }
    Send(renderer_->Show(frame_));
}

void TerminalSession::Adopt(const DisplayFrame& frame)
{
    KeepFrame(frame);
    if (renderer_) renderer_->Adopt(frame_);
}

void TerminalSession::Bell()
{
    if (renderer_) Send(renderer_->Bell());
}

void TerminalSession::WriteOutput(const uint8_t* bytes, size_t count)
{
    size_t written = 0;
    WriteAllBytes(1, reinterpret_cast<const char*>(bytes), count, written);
}

void TerminalSession::Refresh()
{
    DrainSignalWake();
    const bool resized = TakeResizeSignal();
    const bool continued = TakeContinueSignal();
    if (!resized && !continued) return;
    if (continued) SetRaw();
    if (display_fd_ < 0 || !renderer_) return;
    // The stop gave the keypad back to the shell.
    if (continued) Send(renderer_->caps().smkx);
    ReadSize();
    RegisterRestore();
    if (TooSmall()) {
        ShowNotice();  // again: the terminal may have redrawn itself
        return;
    }
    RepaintAll();
}

void TerminalSession::HandOver(int row, int column)
{
    AwaitAnswers();
    handed_over_ = true;
    if (renderer_ && display_fd_ >= 0) {
        // The command writes in the colours of the cell it starts on.
        const int r = std::clamp(row, 1, kScreenRows);
        const int c = std::clamp(column, 1, kScreenColumns);
        const uint8_t attribute = frame_cells_[((r - 1) * kScreenColumns + c - 1) * 2 + 1] & 0x7F;
        // The command gets the keypad as the shell has it.
        std::string out = renderer_->caps().rmkx + renderer_->UseAttribute(attribute);
        out += renderer_->PlaceShownCursor(r, c, CursorShape::Underline);
        Send(out);
        renderer_->ForgetModes();
    }
    SetStartModes();
    // A stop and continue while the command runs must leave its modes alone.
    const TtyModes& modes = input_.valid ? input_ : display_;
    if (modes.valid) SetTerminalResume(modes.start);
}

bool TerminalSession::TakeBack(int& row, int& column)
{
    handed_over_ = false;
    SetRaw();
    RegisterRestore();
    if (!renderer_ || display_fd_ < 0) return false;
    ReadSize();
    Send(renderer_->caps().smkx + renderer_->caps().civis);
    renderer_->ForgetModes();
    int r = 0;
    int c = 0;
    if (!ReadCursorPosition(r, c)) return false;
    row = std::clamp(r, 1, kScreenRows);
    column = std::clamp(c, 1, kScreenColumns);
    return true;
}

void TerminalSession::Finish(int row, int column)
{
    if (!started_ || finished_) return;
    finished_ = true;
    AwaitAnswers();
    if (renderer_ && display_fd_ >= 0) {
        Send(RestoreBytes(renderer_->caps(), rows_, std::clamp(row, 1, kScreenRows),
                          std::clamp(column, 1, kScreenColumns)));
    }
    SetStartModes();
    SetTerminalRestore(-1, termios{}, -1, nullptr, 0);
}

}  // namespace talvorin
