// The real keyboard: keys from the terminal or a redirected input, the timed
// pause's wait for a new press, and the terminal's answers kept out of both.
#include "terminal/terminal_keyboard.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/signals.h"

namespace talvorin {

namespace {

// Reads taken in one go by a look at the waiting input, so that a flood of
// input cannot hold the caller.
constexpr int kMostReadsAtOnce = 4096;

// The earlier of two deadlines (negative: none).
int64_t Earliest(int64_t a, int64_t b)
{
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int input_fd, bool input_is_terminal, int pause_watch_fd,
                                   std::function<void()> on_wake, const Terminfo& terminfo)
    : input_fd_(input_fd),
      terminal_(input_is_terminal),
      watch_fd_(pause_watch_fd),
      on_wake_(std::move(on_wake)),
      decoder_(input_is_terminal || pause_watch_fd >= 0 ? MakeKeyDecoder(terminfo) : KeyDecoder{})
{
}

Key TerminalKeyboard::ReadKey()
{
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

        const int64_t expiry = terminal_ ? KeyBytesDeadline(decoder_) : -1;
        const WaitOutcome outcome = Wait(true, false, expiry);
        if (outcome.input) {
            ReadInput();
        } else if (terminal_) {
            ExpireBytes(MonotonicNanos());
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
    // The terminal's answers among what waits are taken out first: only keys
    // go. While an answer can still come, an unfinished sequence may be its
    // start, and what arrives next may be the rest: both are kept.
    ReadWaitingInput(false);
    queue_.clear();
    if (!decoder_.open_queries.empty()) return;
    DropKeyBytes(decoder_);
    DropUnreadInput(input_fd_);
}

bool TerminalKeyboard::WaitForPress(int64_t deadline_ns)
{
    if (PeekBreakSignal()) return true;
    // What is waiting already stays waiting and does not end the pause.
    TakeWaitingTerminalBytes();
    if (PeekBreakSignal()) return true;
    // With the terminal gone nothing can end a pause without a deadline.
    if (terminal_ && ended_ && deadline_ns < 0) return true;

    // A byte of the pause's own waits in an unfinished sequence: when that
    // ends by time it is a press (a lone Esc), unless it was an answer.
    bool fresh = false;
    for (;;) {
        const int64_t now = MonotonicNanos();
        if (deadline_ns >= 0 && now >= deadline_ns) return false;
        if (ExpireBytes(now) && fresh) return true;
        if (!KeyBytesPending(decoder_)) fresh = false;

        const WaitOutcome outcome = WaitOnTerminal(Earliest(deadline_ns, KeyBytesDeadline(decoder_)));
        if (PeekBreakSignal()) return true;
        if (!TerminalReadable(outcome)) continue;
        const Arrival arrival = ReadTerminal();
        // The keyboard's terminal gone ends the pause; a watched one only stops being watched.
        if (arrival.ended && terminal_) return true;
        if (arrival.press) return true;
        if (arrival.read && KeyBytesPending(decoder_)) fresh = true;
    }
}

bool TerminalKeyboard::ReadsReplies() { return terminal_ ? !ended_ : WatchingTerminal(); }

int TerminalKeyboard::NoteQuerySent(const TerminalQuery& query)
{
    newest_query_ = talvorin::NoteQuerySent(decoder_, query);
    replies_.clear();
    return newest_query_;
}

bool TerminalKeyboard::AwaitPosition(int query, int64_t deadline_ns, int& row, int& column)
{
    for (;;) {
        const auto answer = std::find_if(replies_.begin(), replies_.end(), [query](const TerminalReply& r) {
            return r.query == query && r.kind != TerminalReply::Kind::CursorStyle;
        });
        if (answer != replies_.end()) {
            if (answer->kind == TerminalReply::Kind::Attributes) return false;
            row = answer->row;
            column = answer->column;
            return true;
        }
        const int64_t now = MonotonicNanos();
        if (now >= deadline_ns || !ReadsReplies()) return false;
        ExpireBytes(now);
        const WaitOutcome outcome = WaitOnTerminal(Earliest(deadline_ns, KeyBytesDeadline(decoder_)));
        if (TerminalReadable(outcome)) ReadTerminal();
    }
}

void TerminalKeyboard::AwaitReplies(int64_t deadline_ns)
{
    while (!decoder_.open_queries.empty() && ReadsReplies()) {
        const int64_t now = MonotonicNanos();
        if (now >= deadline_ns) return;
        ExpireBytes(now);
        const WaitOutcome outcome = WaitOnTerminal(Earliest(deadline_ns, KeyBytesDeadline(decoder_)));
        if (TerminalReadable(outcome)) ReadTerminal();
    }
}

bool TerminalKeyboard::WatchingTerminal()
{
    if (watch_fd_ < 0 || watch_ended_) return false;
    // A job in the background would be stopped by reading its terminal.
    return InTerminalForeground(watch_fd_);
}

TerminalKeyboard::WaitOutcome TerminalKeyboard::WaitOnTerminal(int64_t deadline_ns)
{
    if (terminal_) return Wait(!ended_, false, deadline_ns);
    return Wait(false, WatchingTerminal(), deadline_ns);
}

bool TerminalKeyboard::TerminalReadable(const WaitOutcome& outcome) const
{
    return terminal_ ? outcome.input : outcome.watch;
}

TerminalKeyboard::WaitOutcome TerminalKeyboard::Wait(bool on_input, bool on_watch, int64_t deadline_ns)
{
    WaitOutcome outcome;
    WaitedInput inputs[3];
    size_t count = 0;
    WaitedInput* input = nullptr;
    WaitedInput* watch = nullptr;
    WaitedInput* wake = nullptr;
    const auto add = [&inputs, &count](int fd) {
        inputs[count].fd = fd;
        return &inputs[count++];
    };
    if (on_input && !ended_) input = add(input_fd_);
    if (on_watch) watch = add(watch_fd_);
    if (SignalWakeFd() >= 0) wake = add(SignalWakeFd());

    switch (waiter_.Wait(inputs, count, deadline_ns)) {
    case InputWaitEnd::Failed:
        // The wait itself fails: end the input rather than try again and again.
        EndInput();
        outcome.input = true;
        return outcome;
    case InputWaitEnd::Interrupted:
    case InputWaitEnd::Deadline:
        return outcome;
    case InputWaitEnd::Ready:
        break;
    }
    outcome.input = input != nullptr && input->ready;
    outcome.watch = watch != nullptr && watch->ready;
    if (wake != nullptr && wake->ready) {
        DrainSignalWake();
        if (on_wake_) on_wake_();
    }
    return outcome;
}

int64_t TerminalKeyboard::ArrivalTime() const
{
    // A byte found waiting counts as come in time for the sequence before it:
    // only a wait that runs out ends a sequence, so that a reader held up on a
    // busy machine does not split a key in two.
    const int64_t now = MonotonicNanos();
    const int64_t deadline = KeyBytesDeadline(decoder_);
    return deadline >= 0 && now >= deadline ? deadline - 1 : now;
}

TerminalKeyboard::Arrival TerminalKeyboard::ReadInput()
{
    Arrival arrival;
    if (ended_) return arrival;
    char byte = 0;
    // Input is taken one byte at a time, so that nothing is read ahead of the
    // keys used: keys typed ahead of a system command stay for the command.
    const ByteRead got = ReadOneByte(input_fd_, byte);
    if (got == ByteRead::Byte) {
        arrival.read = true;
        if (terminal_) {
            arrival.press = DecodeBytes(std::string_view(&byte, 1), ArrivalTime());
        } else {
            TakePipedBytes(&byte, 1);
            arrival.press = true;
        }
        return arrival;
    }
    if (got == ByteRead::Nothing) return arrival;
    EndInput();  // end of file, or the terminal has gone (EIO)
    arrival.ended = true;
    return arrival;
}

TerminalKeyboard::Arrival TerminalKeyboard::ReadWatch()
{
    Arrival arrival;
    if (watch_fd_ < 0 || watch_ended_) return arrival;
    char byte = 0;
    const ByteRead got = ReadOneByte(watch_fd_, byte);
    if (got == ByteRead::Byte) {
        arrival.read = true;
        arrival.press = DecodeBytes(std::string_view(&byte, 1), ArrivalTime());
        return arrival;
    }
    if (got == ByteRead::Nothing) return arrival;
    watch_ended_ = true;
    arrival.ended = true;
    return arrival;
}

TerminalKeyboard::Arrival TerminalKeyboard::ReadTerminal() { return terminal_ ? ReadInput() : ReadWatch(); }

void TerminalKeyboard::ReadWaitingInput(bool until_a_key)
{
    for (int i = 0; i < kMostReadsAtOnce && !ended_; ++i) {
        if (until_a_key && !queue_.empty()) return;  // one key ahead is enough
        if (!ReadableNow(input_fd_)) break;
        if (!ReadInput().read) return;
    }
    // Nothing more waits: an unfinished sequence past its time ends now.
    if (terminal_) ExpireBytes(MonotonicNanos());
}

void TerminalKeyboard::TakeWaitingTerminalBytes()
{
    if (terminal_) {
        ReadWaitingInput(false);
        return;
    }
    // Typing at the watched terminal from before the pause is not a press during it.
    for (int i = 0; i < kMostReadsAtOnce && WatchingTerminal() && ReadableNow(watch_fd_); ++i) {
        if (!ReadWatch().read) break;
    }
    ExpireBytes(MonotonicNanos());
}

bool TerminalKeyboard::DecodeBytes(std::string_view bytes, int64_t now_ns)
{
    std::vector<Key> keys;
    const int unknown_before = decoder_.unknown_sequences;
    FeedKeyBytes(decoder_, bytes, now_ns, keys);
    return Deliver(keys, unknown_before);
}

bool TerminalKeyboard::ExpireBytes(int64_t now_ns)
{
    if (!KeyBytesPending(decoder_)) return false;
    std::vector<Key> keys;
    const int unknown_before = decoder_.unknown_sequences;
    ExpireKeyBytes(decoder_, now_ns, keys);
    return Deliver(keys, unknown_before);
}

bool TerminalKeyboard::Deliver(std::vector<Key>& keys, int unknown_before)
{
    std::vector<TerminalReply> replies;
    replies.swap(decoder_.replies);
    for (const TerminalReply& reply : replies) {
        if (reply.kind == TerminalReply::Kind::Attributes) answered_ = true;
        if (reply.query == newest_query_) replies_.push_back(reply);
        if (on_reply_) on_reply_(reply);
    }
    // Keys typed at a watched terminal behind a redirected input belong to nobody.
    if (terminal_) queue_.insert(queue_.end(), keys.begin(), keys.end());
    return !keys.empty() || decoder_.unknown_sequences != unknown_before;
}

void TerminalKeyboard::TakePipedBytes(const char* bytes, size_t count)
{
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

void TerminalKeyboard::EndInput()
{
    if (terminal_) {
        std::vector<Key> keys;
        const int unknown_before = decoder_.unknown_sequences;
        FlushKeyBytes(decoder_, keys);
        Deliver(keys, unknown_before);
    }
    ended_ = true;
}

}  // namespace talvorin
