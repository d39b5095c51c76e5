// The keyboard as the console uses it. The real one reads the terminal (or a
// redirected standard input); tests supply scripted ones.
#pragma once

#include <cstdint>

#include "console/key.h"

namespace talvorin {

class Keyboard {
public:
    virtual ~Keyboard() = default;

    // Next key, waiting for one when none is queued. Queued keys come first;
    // a pending break comes once the queue is empty.
    virtual Key ReadKey() = 0;

    // Whether a key can be read without waiting (queued, or input already readable).
    virtual bool KeyWaiting() = 0;

    // Drops every key waiting, queued or readable.
    virtual void DiscardKeys() = 0;

    // Waits until input arrives that was not waiting when the call began, or until
    // the monotonic clock reaches `deadline_ns` (negative: no deadline). The input
    // stays queued for ReadKey. A break signal also ends the wait and stays pending.
    // Returns true when ended by input or break, false at the deadline.
    virtual bool WaitForPress(int64_t deadline_ns) = 0;
};

}  // namespace talvorin
