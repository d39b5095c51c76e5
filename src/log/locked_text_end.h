// Where the text of an intake log ends, as a reader from outside the program
// takes it: under the lock the append holds, so that a record being written is
// either whole or not there yet. The text before that point is never written
// again, so it may be read after the lock is given back.
#pragma once

#include <cstdint>
#include <string>

namespace talvorin {

struct TextEnd {
    int64_t length = 0;      // of the file
    int64_t text_end = 0;    // at the end-of-text mark, else the length
    std::string after_text;  // the mark and every byte after it (all in the last 128 bytes)
    bool lock_refused = false;  // on failure: the lock was not had, nothing was read
};

// Takes the shared lock of the log open at `fd` (WaitForLogLock), reads the
// end of the text and gives the lock back. 0, or the errno: EAGAIN when another
// program has held the lock all the wait long, the lock's own refusal, or a
// failed read; kFileGotShorter (all_bytes.h) when the file got shorter while
// it was read.
int FindTextEndUnderLock(int fd, TextEnd& end);

}  // namespace talvorin
