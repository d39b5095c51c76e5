// The real keyboard: the terminal on standard input, decoded into keys, or a
// redirected standard input read byte by byte as the keys of those codes.
// Waits never spin: they sleep in poll on the input and the signal wake pipe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/keyboard.h"
#include "platform/keys.h"

namespace talvorin {

class TerminalKeyboard : public Keyboard {
public:
    // `input_fd` is read for keys: decoded as a terminal when `input_is_terminal`,
    // else byte by byte. `pause_watch_fd` is the terminal whose typing ends a
    // timed pause while the answers come from elsewhere (-1: none).
    // `early_input` holds bytes already read from the input; `on_wake` runs
    // whenever a signal wakes a wait (the display repaints after a resize).
    // `terminfo` is the terminal's entry, for its key strings.
    TerminalKeyboard(int input_fd, bool input_is_terminal, int pause_watch_fd, std::string early_input,
                     std::function<void()> on_wake, const Terminfo& terminfo = Terminfo{});

    Key ReadKey() override;
    bool KeyWaiting() override;
    void DiscardKeys() override;
    bool WaitForPress(int64_t deadline_ns) override;

private:
    struct WaitOutcome {
        bool input = false;      // the input is readable (or has ended)
        bool watch = false;      // the pause watch terminal is readable
        bool woken = false;      // a signal came
        bool timed_out = false;  // the deadline came
    };

    WaitOutcome Wait(bool on_input, bool on_watch, int64_t deadline_ns);
    bool ReadInput();
    void ReadWaitingInput(bool until_a_key);
    void TakeBytes(const char* bytes, size_t count);
    void EndInput();
    void FlushPending();
    bool PauseInPipeMode(int64_t deadline_ns);
    bool WatchingTerminal();

    int input_fd_;
    bool terminal_;
    int watch_fd_;
    std::function<void()> on_wake_;
    KeyDecoder decoder_;
    std::deque<Key> queue_;
    bool ended_ = false;       // no more input will come
    bool after_cr_ = false;    // redirected input: the byte before was CR
    bool watch_ended_ = false; // the pause watch terminal has gone
};

}  // namespace talvorin
