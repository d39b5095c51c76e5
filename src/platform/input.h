// The keyboard's descriptors (a terminal, a redirected input, the signal wake
// pipe): waits until one is readable or a deadline comes, reads of one byte,
// and the terminal's unread input and foreground. A wait with a deadline ends
// on a timer set for that instant of the monotonic clock, which fires on time:
// a poll's own timeout may come late by a thousandth of its length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvorin {

// One descriptor to wait on, and whether the wait found it readable (or ended).
struct WaitedInput {
    int fd = -1;
    bool ready = false;
};

enum class InputWaitEnd : uint8_t {
    Ready,        // at least one descriptor is readable or has ended
    Deadline,     // the deadline came first
    Interrupted,  // a signal came first
    Failed,       // the wait itself failed
};

class InputWaiter {
public:
    InputWaiter();
    ~InputWaiter();
    InputWaiter(const InputWaiter&) = delete;
    InputWaiter& operator=(const InputWaiter&) = delete;

    // Waits until one of the `count` inputs is readable or has ended, or until
    // the monotonic clock reads `deadline_ns` (negative: no deadline). Sets
    // `ready` of each input.
    InputWaitEnd Wait(WaitedInput* inputs, size_t count, int64_t deadline_ns);

private:
    int timer_fd_ = -1;  // -1: no timer could be made, the poll's own timeout serves
};

// Whether `fd` is readable (or has ended) now, without waiting.
bool ReadableNow(int fd);

enum class ByteRead : uint8_t {
    Byte,     // a byte came
    Nothing,  // none yet: interrupted, or a descriptor that does not wait has none
    Ended,    // end of file, or the descriptor has gone (a closed terminal gives EIO)
};

// Reads one byte: nothing is read ahead of the keys used.
ByteRead ReadOneByte(int fd, char& byte);

// Drops what the terminal `fd` has received and nobody has read yet.
void DropUnreadInput(int fd);

// Whether this process may read the terminal `fd` without being stopped: it
// is in the terminal's foreground, or the terminal cannot say.
bool InTerminalForeground(int fd);

}  // namespace talvorin
