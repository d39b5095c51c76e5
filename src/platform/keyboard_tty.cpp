// The real keyboard: keys from the terminal or from redirected input, waits in poll.
#include "platform/keyboard_tty.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/signals.h"

namespace talvorin {

namespace {

// How long an ESC waits for the rest of a sequence before it counts as Esc.
constexpr int64_t kEscTimeoutNs = 40'000'000;

constexpr size_t kReadChunk = 256;

// Reads taken in one go by a look at the waiting input, so that a flood of
// input cannot hold the caller.
constexpr int kMostReadsAtOnce = 4096;

bool ReadableNow(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && p.revents != 0;
}

bool Transient(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

TerminalKeyboard::TerminalKeyboard(int input_fd, bool input_is_terminal, int pause_watch_fd,
                                   std::string early_input, std::function<void()> on_wake,
                                   const Terminfo& terminfo)
    : input_fd_(input_fd),
      terminal_(input_is_terminal),
      watch_fd_(pause_watch_fd),
      on_wake_(std::move(on_wake)),
      decoder_(input_is_terminal ? MakeKeyDecoder(terminfo) : KeyDecoder{})
{
    if (!early_input.empty()) TakeBytes(early_input.data(), early_input.size());
}

Key TerminalKeyboard::ReadKey()
{
    int64_t esc_deadline = -1;
    for (;;) {
        if (!queue_.empty()) {
            const Key key = queue_.front();
            queue_.pop_front();
            return key;
        }
        if (PeekBreakSignal()) {
            // Keys the terminal already holds were typed before the break: they come first.
            ReadWaitingInput(true);
            if (!queue_.empty()) continue;
            TakeBreakSignal();
            return Key::Of(KeyKind::Break);
        }
        if (ended_) return Key::Of(KeyKind::EndOfInput);

        const bool pending = terminal_ && KeyBytesPending(decoder_);
        if (!pending) esc_deadline = -1;
        else if (esc_deadline < 0) esc_deadline = MonotonicNanos() + kEscTimeoutNs;

        const WaitOutcome outcome = Wait(true, false, esc_deadline);
        if (outcome.input) {
            if (ReadInput()) esc_deadline = -1;
        } else if (pending && MonotonicNanos() >= esc_deadline) {
            FlushPending();
            esc_deadline = -1;
        }
    }
}

bool TerminalKeyboard::KeyWaiting()
{
    ReadWaitingInput(true);
    return !queue_.empty() || ended_;
}

void TerminalKeyboard::DiscardKeys()
{
    // Answers from a file or pipe are not type-ahead: they stay for the reads to come.
    if (!terminal_) return;
    queue_.clear();
    DropKeyBytes(decoder_);
    tcflush(input_fd_, TCIFLUSH);
}

bool TerminalKeyboard::WaitForPress(int64_t deadline_ns)
{
    if (!terminal_) return PauseInPipeMode(deadline_ns);

    // What is waiting already stays waiting and does not end the pause.
    ReadWaitingInput(false);
    if (PeekBreakSignal()) return true;
    // With the terminal gone nothing can end a pause without a deadline.
    if (ended_ && deadline_ns < 0) return true;

    int64_t esc_deadline = KeyBytesPending(decoder_) ? MonotonicNanos() + kEscTimeoutNs : -1;
    for (;;) {
        const int64_t now = MonotonicNanos();
        if (deadline_ns >= 0 && now >= deadline_ns) return false;
        if (esc_deadline >= 0 && now >= esc_deadline) {
            FlushPending();
            esc_deadline = -1;
        }
        int64_t until = deadline_ns;
        if (esc_deadline >= 0 && (until < 0 || esc_deadline < until)) until = esc_deadline;

        const WaitOutcome outcome = Wait(!ended_, false, until);
        if (PeekBreakSignal()) return true;
        if (outcome.input && ReadInput()) return true;
    }
}

bool TerminalKeyboard::PauseInPipeMode(int64_t deadline_ns)
{
    if (PeekBreakSignal()) return true;

    bool watching = WatchingTerminal();
    // Typing from before the pause is not a press during it.
    for (int i = 0; watching && i < kMostReadsAtOnce && ReadableNow(watch_fd_); ++i) {
        char buffer[kReadChunk];
        const ssize_t n = read(watch_fd_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && !Transient(errno))) {
            watch_ended_ = true;
            watching = false;
        }
    }

    for (;;) {
        if (deadline_ns >= 0 && MonotonicNanos() >= deadline_ns) return false;
        const WaitOutcome outcome = Wait(false, watching, deadline_ns);
        if (PeekBreakSignal()) return true;
        if (!outcome.watch) continue;
        // The press ends the pause; the bytes are dropped, the answers come from the input.
        char buffer[kReadChunk];
        const ssize_t n = read(watch_fd_, buffer, sizeof buffer);
        if (n > 0) return true;
        if (n == 0 || !Transient(errno)) {
            watch_ended_ = true;
            watching = false;
        }
    }
}

bool TerminalKeyboard::WatchingTerminal()
{
    if (watch_fd_ < 0 || watch_ended_) return false;
    // A job in the background would be stopped by reading its terminal.
    const pid_t foreground = tcgetpgrp(watch_fd_);
    return foreground < 0 || foreground == getpgrp();
}

TerminalKeyboard::WaitOutcome TerminalKeyboard::Wait(bool on_input, bool on_watch, int64_t deadline_ns)
{
    WaitOutcome outcome;
    pollfd fds[3];
    nfds_t count = 0;
    int input_at = -1;
    int watch_at = -1;
    int wake_at = -1;
    if (on_input && !ended_) {
        input_at = static_cast<int>(count);
        fds[count++] = pollfd{input_fd_, POLLIN, 0};
    }
    if (on_watch) {
        watch_at = static_cast<int>(count);
        fds[count++] = pollfd{watch_fd_, POLLIN, 0};
    }
    if (SignalWakeFd() >= 0) {
        wake_at = static_cast<int>(count);
        fds[count++] = pollfd{SignalWakeFd(), POLLIN, 0};
    }

    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline_ns >= 0) {
        int64_t left = deadline_ns - MonotonicNanos();
        if (left < 0) left = 0;
        timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
        limit = &timeout;
    }

    const int ready = ppoll(fds, count, limit, nullptr);
    if (ready < 0) {
        if (!Transient(errno)) {
            // The wait itself fails: end the input rather than try again and again.
            EndInput();
            outcome.input = true;
        }
        return outcome;
    }
    if (ready == 0) {
        outcome.timed_out = true;
        return outcome;
    }
    if (input_at >= 0 && fds[input_at].revents != 0) outcome.input = true;
    if (watch_at >= 0 && fds[watch_at].revents != 0) outcome.watch = true;
    if (wake_at >= 0 && fds[wake_at].revents != 0) {
        DrainSignalWake();
        outcome.woken = true;
        if (on_wake_) on_wake_();
    }
    return outcome;
}

bool TerminalKeyboard::ReadInput()
{
    if (ended_) return false;
    char buffer[kReadChunk];
    // Input is taken one byte at a time, so that nothing is read ahead of the
    // keys used: keys typed ahead of a system command stay for the command.
    const ssize_t n = read(input_fd_, buffer, 1);
    if (n > 0) {
        TakeBytes(buffer, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && Transient(errno)) return false;
    EndInput();  // end of file, or the terminal has gone (EIO)
    return true;
}

void TerminalKeyboard::ReadWaitingInput(bool until_a_key)
{
    for (int i = 0; i < kMostReadsAtOnce && !ended_; ++i) {
        if (until_a_key && !queue_.empty()) return;  // one key ahead is enough
        if (!ReadableNow(input_fd_) || !ReadInput()) return;
    }
}

void TerminalKeyboard::TakeBytes(const char* bytes, size_t count)
{
    if (terminal_) {
        std::vector<Key> keys;
        FeedKeyBytes(decoder_, std::string_view(bytes, count), keys);
        queue_.insert(queue_.end(), keys.begin(), keys.end());
        return;
    }
    // Each byte is the key of its code; CR, LF and CR LF each end an answer.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (byte == '\n') {
            if (!after_cr_) queue_.push_back(Key::Character(13));
        } else {
            queue_.push_back(Key::Character(byte));
        }
        after_cr_ = byte == '\r';
    }
}

void TerminalKeyboard::FlushPending()
{
    if (!terminal_ || !KeyBytesPending(decoder_)) return;
    std::vector<Key> keys;
    FlushKeyBytes(decoder_, keys);
    queue_.insert(queue_.end(), keys.begin(), keys.end());
}

void TerminalKeyboard::EndInput()
{
    FlushPending();
    ended_ = true;
}

}  // namespace talvorin
