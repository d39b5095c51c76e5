// Reads an intake log from outside the program, streaming: its text (up to the
// end-of-text mark) line by line in a buffer of fixed size, whatever the log's
// length. Where the text ends is taken under the lock the program's append
// takes, so a record being written is either whole or not yet there; the text
// before that point is never written again, so it is read without the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reading/record_line.h"

namespace talvorin {

// The log as it stood when it was opened.
struct LogShape {
    int64_t length = 0;
    int64_t text_end = 0;    // where the text ends: at the mark, else the length
    bool has_mark = false;
    std::string after_text;  // the mark and every byte after it (all in the last 128 bytes)
    unsigned permissions = 0;
};

// One line of the text: a record (fault None) or a line that is not one.
struct LogLine {
    uint64_t number = 0;  // counted from 1
    int64_t offset = 0;   // of its first byte
    LineFault fault = LineFault::None;
    RecordSplit record;   // its answers point into the reader's buffer until the next line
    // The line's bytes with its line end, in the reader's buffer until the next
    // line; empty for a line too long to hold (TooLong).
    std::string_view bytes;
};

// The longest line read as a record: far beyond the longest the program writes.
constexpr size_t kLongestLine = 64 * 1024;
static_assert(kLongestLine > kLongestRecord);

class LogReader {
public:
    // Reads `chunk` bytes at a time; a line longer than `longest` is TooLong.
    explicit LogReader(size_t chunk = size_t{1} << 20, size_t longest = kLongestLine);
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // Opens the log at `path`, waits for an append under way to finish, and
    // takes its shape. False with error() set when it cannot.
    bool Open(const std::string& path);

    // Reads on from `offset`, where a line begins that has `lines_before`
    // lines before it, instead of from the start; before the first Next.
    void StartAt(int64_t offset, uint64_t lines_before);

    // The next line of the text; false at the end of the text, or on a failed
    // read (error() set).
    bool Next(LogLine& line);

    // The next line that is not a record, as Next gives it, passing over the
    // records before it (counted in `records`) without splitting them where
    // they are plainly records. False as for Next.
    bool NextBadLine(LogLine& line, uint64_t& records);

    // Called with each stretch of the text as it is read (offset, bytes); the
    // reading stops, with error() set to the answer, when it gives a non-empty one.
    using ChunkCheck = std::function<std::string(int64_t offset, std::string_view bytes)>;
    void CheckChunks(ChunkCheck check) { check_ = std::move(check); }

    const LogShape& shape() const { return shape_; }
    int fd() const { return fd_; }
    // What went wrong, in words that follow the file's name ("cannot open: ...").
    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& what, int error);
    bool NextShortLine(std::string_view window, LogLine& line);
    bool Refill();
    bool SkipLongLine();

    const size_t chunk_;
    const size_t longest_;
    int fd_ = -1;
    LogShape shape_;
    std::string error_;
    ChunkCheck check_;
    // kReadableSlack bytes more than are ever filled, those after the filled
    // ones cleared; not cleared before, so that a short log touches few pages.
    std::unique_ptr<char[]> buffer_;
    size_t start_ = 0;          // where the next line begins in the buffer
    size_t filled_ = 0;         // bytes held in the buffer
    int64_t buffer_offset_ = 0;  // the file offset of the buffer's first byte
    int64_t read_offset_ = 0;    // how far the text has been read
    uint64_t line_number_ = 0;
    bool skipping_ = false;      // inside a line too long to hold, up to its line end
    RecordShape long_line_;      // that line's reading so far
};

}  // namespace talvorin
