// The real terminal session: modes, drawing, cursor position reads and the terminal given back.
#include "terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/all_bytes.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/user_locale.h"

namespace talvorin {

namespace {

// How long the answers to a query are waited for: about a second, so that a
// slow link still gets its answer. The attributes request goes after the
// position request, and terminals answer in order: its answer without a
// position report before it says that none is coming.
constexpr int64_t kReplyTimeoutNs = 1'000'000'000;
// A terminal that has answered before answers again: before a command and at
// the end of a run its open answers are waited for this long after the query.
constexpr int64_t kAnsweringTerminalTimeoutNs = 3'000'000'000;
constexpr char kDefaultReportRequest[] = "\x1b[6n";
constexpr char kAttributesRequest[] = "\x1b[c";

// Writes all of `data`. Gives up on an error: there is nowhere left to report it.
void WriteAll(int fd, const char* data, size_t count)
{
    size_t written = 0;
    WriteAllBytes(fd, data, count, written);
}

bool ReadModes(int fd, termios& modes) { return fd >= 0 && tcgetattr(fd, &modes) == 0; }

void ApplyModes(int fd, const termios& modes)
{
    while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    }
}

int OpenControllingTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace

termios RawModes(const termios& modes)
{
    termios raw = modes;
    // Every key reaches the program as bytes: no signals, no flow control, no
    // literal-next, no line editing, no echo, no CR/NL translation, 8 bits.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    // Cursor moves reach the terminal as sent: a carriage return is neither
    // turned into a line feed nor dropped at the first column.
    raw.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

int BaudOf(const termios& modes)
{
    struct Speed {
        speed_t code;
        int baud;
    };
    static constexpr Speed kSpeeds[] = {
        {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
        {B3500000, 3500000}, {B4000000, 4000000},
    };
    const speed_t code = cfgetospeed(&modes);
    for (const Speed& s : kSpeeds) {
        if (s.code == code) return s.baud;
    }
    return 0;
}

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
    if (display_opened_) close(display_fd_);
    if (pause_watch_opened_) close(pause_watch_fd_);
}

SessionStart TerminalSession::Start()
{
    started_ = true;
    const bool input_tty = isatty(0) == 1;
    output_is_terminal_ = isatty(1) == 1;

    const char* term = std::getenv("TERM");
    terminfo_ = LoadTerminfo(term != nullptr ? term : "");
    // A terminal that cannot place the cursor is never driven: on standard
    // output it is refused before any byte reaches it; behind a redirected
    // output the run goes on without a screen.
    const bool drawable = CanShowScreen(terminfo_);
    if (output_is_terminal_ && !drawable) {
        finished_ = true;
        const std::string line = CannotShowScreenNotice(terminfo_.term) + "\n";
        WriteAll(2, line.data(), line.size());
        return SessionStart::Refused;
    }

    if (output_is_terminal_) {
        display_fd_ = 1;
    } else if (drawable) {
        display_fd_ = OpenControllingTerminal();
        display_opened_ = display_fd_ >= 0;
    }
    if (!input_tty) {
        if (display_opened_) {
            pause_watch_fd_ = display_fd_;
        } else {
            pause_watch_fd_ = OpenControllingTerminal();
            pause_watch_opened_ = pause_watch_fd_ >= 0;
        }
    }

    // Both modes are read before either is changed: they are usually one terminal.
    if (input_tty && ReadModes(0, input_.start)) {
        input_.fd = 0;
        input_.valid = true;
        input_.raw = RawModes(input_.start);
    }
    if (display_fd_ >= 0) {
        if (ReadModes(display_fd_, display_.start)) {
            display_.fd = display_fd_;
            display_.valid = true;
            display_.raw = RawModes(display_.start);
        } else if (display_opened_) {
            close(display_fd_);
            display_opened_ = false;
            display_fd_ = -1;
        } else {
            display_fd_ = -1;
        }
    }
    SetRaw();
    keyboard_ =
        std::make_unique<TerminalKeyboard>(0, input_.valid, pause_watch_fd_, [this] { Refresh(); }, terminfo_);

    const TtyModes& line = display_.valid ? display_ : input_;
    terminfo_.padding = PaddingOf(terminfo_, line.valid ? BaudOf(line.start) : 0);
    if (display_fd_ >= 0) {
        TerminalSetting setting;
        setting.utf8 = LocaleIsUtf8();
        const char* tmux = std::getenv("TMUX");
        setting.inside_tmux = tmux != nullptr && *tmux != '\0';
        TerminalCaps caps;
        MakeTerminalCaps(terminfo_, setting, caps);
        renderer_ = std::make_unique<Renderer>(caps);
        ReadSize();
        int row = 1;
        int column = 1;
        if (ReadCursorPosition(row, column)) {
            start_row_ = std::clamp(row, 1, kScreenRows);
            start_column_ = std::clamp(column, 1, kScreenColumns);
        }
    }
    RegisterRestore();
    return display_fd_ >= 0 ? SessionStart::Screen : SessionStart::NoScreen;
}

void TerminalSession::SetRaw()
{
    if (input_.valid) ApplyModes(input_.fd, input_.raw);
    if (display_.valid) ApplyModes(display_.fd, display_.raw);
}

void TerminalSession::SetStartModes()
{
    if (display_.valid) ApplyModes(display_.fd, display_.start);
    if (input_.valid) ApplyModes(input_.fd, input_.start);
}

void TerminalSession::ReadSize()
{
    winsize size{};
    if (display_fd_ >= 0 && ioctl(display_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
        size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    } else {
        rows_ = 0;  // unknown: taken to be large enough
        columns_ = 0;
    }
    if (renderer_) renderer_->SetTerminalRows(rows_);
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

bool TerminalSession::ReadCursorPosition(int& row, int& column)
{
    // The answer comes on the terminal's input: standard input when that is the
    // terminal, else the controlling terminal. The keyboard reads it there and
    // keeps the keys typed meanwhile.
    if (display_fd_ < 0 || !renderer_ || !keyboard_->ReadsReplies()) return false;
    const std::string& request = renderer_->caps().u7;
    Send((request.empty() ? std::string(kDefaultReportRequest) : request) + kAttributesRequest);
    const int query = keyboard_->NoteQuerySent();
    query_sent_ns_ = MonotonicNanos();
    return keyboard_->AwaitPosition(query, query_sent_ns_ + kReplyTimeoutNs, row, column);
}

void TerminalSession::AwaitReplies()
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

void TerminalSession::Send(const std::string& bytes)
{
    if (display_fd_ >= 0 && !bytes.empty()) WriteAll(display_fd_, bytes.data(), bytes.size());
}

void TerminalSession::Show(const DisplayFrame& frame)
{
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
    WriteAll(1, reinterpret_cast<const char*>(bytes), count);
}

void TerminalSession::Refresh()
{
    DrainSignalWake();
    const bool resized = TakeResizeSignal();
    const bool continued = TakeContinueSignal();
    if (!resized && !continued) return;
    if (continued) SetRaw();
    if (display_fd_ < 0 || !renderer_) return;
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
    AwaitReplies();
    if (renderer_ && display_fd_ >= 0) {
        // The command writes in the colours of the cell it starts on.
        const int r = std::clamp(row, 1, kScreenRows);
        const int c = std::clamp(column, 1, kScreenColumns);
        const uint8_t attribute = frame_cells_[((r - 1) * kScreenColumns + c - 1) * 2 + 1] & 0x7F;
        std::string out = renderer_->UseAttribute(attribute);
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
    SetRaw();
    RegisterRestore();
    if (!renderer_ || display_fd_ < 0) return false;
    ReadSize();
    Send(renderer_->caps().civis);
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
    AwaitReplies();
    if (renderer_ && display_fd_ >= 0) {
        Send(RestoreBytes(renderer_->caps(), rows_, std::clamp(row, 1, kScreenRows),
                          std::clamp(column, 1, kScreenColumns)));
    }
    SetStartModes();
    SetTerminalRestore(-1, termios{}, -1, nullptr, 0);
}

}  // namespace talvorin
