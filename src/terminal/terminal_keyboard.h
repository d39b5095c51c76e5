// The real keyboard: the terminal on standard input, decoded into keys, or a
// redirected standard input read byte by byte as the keys of those codes.
// It is also the one reader of the terminal's answers to the program's own
// queries, which it takes out of the keys whenever they come.
// Waits never spin: they sleep in poll on the input and the signal wake pipe,
// and a wait with a deadline ends when it comes, not later.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "platform/input.h"
#include "terminal/key_decoder.h"

namespace talvorin {

class TerminalKeyboard : public Keyboard {
public:
    // `input_fd` is read for keys: decoded as a terminal when `input_is_terminal`,
    // else byte by byte. `pause_watch_fd` is the terminal whose typing ends a
    // timed pause while the answers come from elsewhere (-1: none); its keys
    // are dropped, and it is where the terminal's answers come then.
    // `on_wake` runs whenever a signal wakes a wait (the display repaints after
    // a resize). `terminfo` is the terminal's entry, for its key strings.
    TerminalKeyboard(int input_fd, bool input_is_terminal, int pause_watch_fd, std::function<void()> on_wake,
                     const Terminfo& terminfo = Terminfo{});

    // `on_reply` is given each answer of the terminal as it is taken out of the input.
    void SetReplyHandler(std::function<void(const TerminalReply&)> on_reply) { on_reply_ = std::move(on_reply); }

    Key ReadKey() override;
    bool KeyWaiting() override;
    void DiscardKeys() override;
    bool WaitForPress(int64_t deadline_ns) override;

    // Whether there is a terminal to read answers from.
    bool ReadsReplies();

    // The program has sent `query` (a cursor position request and then a
    // device attributes request, unless it says more); returns its number.
    int NoteQuerySent(const TerminalQuery& query = TerminalQuery{});

    // Reads what the terminal has sent so far, without waiting: its answers
    // are taken out, its keys kept.
    void TakeWaitingInput() { TakeWaitingTerminalBytes(); }

    // Reads the terminal until the position report of `query` comes (true,
    // row and column set), its attributes answer comes without one (false:
    // none is coming), or `deadline_ns` passes (false; the answers are still
    // taken out when they come later). Keys typed meanwhile are kept.
    bool AwaitPosition(int query, int64_t deadline_ns, int& row, int& column);

    // Reads the terminal until every query sent has its answers, or until
    // `deadline_ns`: what runs next then does not get them as typed text.
    void AwaitReplies(int64_t deadline_ns);

    // Whether the terminal has answered an attributes request: then it
    // answers the ones still open too, however slow its line.
    bool HasAnswered() const { return answered_; }

private:
    struct WaitOutcome {
        bool input = false;      // the input is readable (or has ended)
        bool watch = false;      // the pause watch terminal is readable
    };

    // What one read of the terminal brought.
    struct Arrival {
        bool read = false;   // a byte came
        bool ended = false;  // the terminal has gone
        bool press = false;  // a key was finished (or a sequence of no known key)
    };

    WaitOutcome Wait(bool on_input, bool on_watch, int64_t deadline_ns);
    WaitOutcome WaitOnTerminal(int64_t deadline_ns);
    bool TerminalReadable(const WaitOutcome& outcome) const;
    Arrival ReadInput();
    Arrival ReadWatch();
    Arrival ReadTerminal();
    void ReadWaitingInput(bool until_a_key);
    void TakeWaitingTerminalBytes();
    int64_t ArrivalTime() const;
    bool DecodeBytes(std::string_view bytes, int64_t now_ns);
    bool ExpireBytes(int64_t now_ns);
    bool Deliver(std::vector<Key>& keys, int unknown_before);
    void TakePipedBytes(const char* bytes, size_t count);
    void EndInput();
    bool WatchingTerminal();

    int input_fd_;
    bool terminal_;
    int watch_fd_;
    std::function<void()> on_wake_;
    std::function<void(const TerminalReply&)> on_reply_;
    InputWaiter waiter_;
    KeyDecoder decoder_;  // for the input when it is the terminal, else for the watch terminal
    std::deque<Key> queue_;
    std::vector<TerminalReply> replies_;  // answers to the newest query
    int newest_query_ = -1;
    bool answered_ = false;
    bool ended_ = false;       // no more input will come
    bool after_cr_ = false;    // redirected input: the byte before was CR
    bool watch_ended_ = false; // the pause watch terminal has gone
};

}  // namespace talvorin
