// Finding where a log's text ends, under the append's lock.
#include "log/locked_text_end.h"

#include "log/end_of_text.h"
#include "log/log_lock.h"
#include "platform/all_bytes.h"
#include "platform/files.h"

namespace talvorin {

// Takes the file's length and its last bytes under one hold of the lock, so that both belong to
// the same state of the log, then searches those bytes for the end mark after the lock is given
// back.
int FindTextEndUnderLock(int fd, TextEnd& end)
{
    end.lock_refused = false;
    if (const int error = WaitForLogLock(fd, LockKind::Shared); error != 0) {
        end.lock_refused = true;
        return error;
    }
    FileFacts facts;
    int error = FactsOfFile(fd, facts);
    char tail[kEndOfTextWindow];
    const auto search_start = static_cast<int64_t>(EndOfTextSearchStart(static_cast<uint64_t>(facts.length)));
    const auto tail_size = static_cast<size_t>(facts.length - search_start);
    if (error == 0) error = ReadAllAt(fd, search_start, tail, tail_size);
    // Unlocked before the error is looked at, so a failed read does not leave the log locked.
    UnlockWholeFile(fd);
    if (error != 0) return error;

    end.length = facts.length;
    end.text_end =
        static_cast<int64_t>(FindEndOfText(static_cast<uint64_t>(facts.length), std::string_view(tail, tail_size)));
    // text_end counts from the start of the file and tail from search_start: with 990 and 872 the
    // copy begins at tail[118]. Without a mark text_end is the length, and the copy is empty.
    end.after_text.assign(tail + (end.text_end - search_start), tail + tail_size);
    return 0;
}

}  // namespace talvorin
