// The streaming reader of the intake log.
#include "reading/log_reader.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "reading/byte_masks.h"
#include "reading/record_run.h"
#include "log/end_of_text.h"
#include "log/locked_text_end.h"
#include "log/log_lock.h"
#include "platform/all_bytes.h"
#include "platform/files.h"

namespace talvorin {

LogReader::LogReader(size_t chunk, size_t longest)
    : chunk_(chunk > 0 ? chunk : 1), longest_(longest), buffer_(new char[chunk_ + longest_ + 2 + kReadableSlack])
{
    std::memset(buffer_.get(), 0, kReadableSlack);
}

LogReader::~LogReader()
{
    if (fd_ >= 0) CloseFile(fd_);
}

bool LogReader::Fail(const std::string& what, int error)
{
    error_ = what + ": " + std::strerror(error);
    return false;
}

bool LogReader::Open(const std::string& path)
{
    // A FIFO or a device is refused before anything waits on it, as is a link another account planted.
    constexpr const char* kNotOrdinary = "cannot read: not an ordinary file";
    if (const int error = OpenReadOnly(path, fd_); error != 0) {
        if (error != kNotOrdinaryFile) return Fail("cannot open", error);
        error_ = kNotOrdinary;
        return false;
    }
    FileFacts facts;
    if (const int error = FactsOfFile(fd_, facts); error != 0) return Fail("cannot read", error);
    if (facts.kind == FileKind::Folder) return Fail("cannot read", EISDIR);
    if (facts.kind != FileKind::Ordinary) {
        error_ = kNotOrdinary;
        return false;
    }
    shape_.permissions = facts.permissions;

    // Under the lock: an append either has finished or has not begun.
    // An append holds it for milliseconds; another program may hold it for good.
    TextEnd end;
    if (const int error = FindTextEndUnderLock(fd_, end); error != 0) {
        if (error == kFileGotShorter) {
            error_ = "got shorter while it was read";
            return false;
        }
        if (!end.lock_refused) return Fail("cannot read", error);
        if (error != EAGAIN) return Fail("cannot lock", error);
        const int64_t ms = LogLockWaitNs() / 1'000'000;
        error_ = "cannot lock: another program has held it locked for " +
                 (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
        return false;
    }
    shape_.length = end.length;
    shape_.text_end = end.text_end;
    shape_.has_mark = shape_.text_end < shape_.length;
    shape_.after_text = std::move(end.after_text);
    AdviseSequentialRead(fd_);
    return true;
}

void LogReader::StartAt(int64_t offset, uint64_t lines_before)
{
    read_offset_ = offset;
    buffer_offset_ = offset;
    start_ = 0;
    filled_ = 0;
    line_number_ = lines_before;
}

bool LogReader::Refill()
{
    // The line under way moves to the front; it is shorter than the longest line.
    const size_t kept = filled_ - start_;
    std::memmove(buffer_.get(), buffer_.get() + start_, kept);
    buffer_offset_ += static_cast<int64_t>(start_);
    start_ = 0;
    filled_ = kept;

    const int64_t left = shape_.text_end - read_offset_;
    const size_t want = left < static_cast<int64_t>(chunk_) ? static_cast<size_t>(left) : chunk_;
    if (const int error = ReadAllAt(fd_, read_offset_, buffer_.get() + filled_, want); error != 0) {
        if (error != kFileGotShorter) return Fail("cannot read at offset " + std::to_string(read_offset_), error);
        error_ = "got shorter while it was read (its text ended at offset " + std::to_string(shape_.text_end) + ")";
        return false;
    }
    if (check_) {
        if (std::string problem = check_(read_offset_, std::string_view(buffer_.get() + filled_, want));
            !problem.empty()) {
            error_ = std::move(problem);
            return false;
        }
    }
    filled_ += want;
    read_offset_ += static_cast<int64_t>(want);
    std::memset(buffer_.get() + filled_, 0, kReadableSlack);
    return true;
}

// Past the rest of a line too long to hold, up to and with its line end: CR
// LF, or a LF alone where the line before it reads as a whole record, as for
// a line held whole. False at the end of the text, or on a failed read.
bool LogReader::SkipLongLine()
{
    for (;;) {
        const char* const data = buffer_.get();
        while (start_ < filled_) {
            const auto* found = static_cast<const char*>(std::memchr(data + start_, '\n', filled_ - start_));
            const size_t end = found != nullptr ? static_cast<size_t>(found - data) : filled_;
            long_line_.Add(std::string_view(data + start_, end - start_));
            start_ = end;
            if (found == nullptr) break;
            ++start_;
            if (long_line_.last() == '\r' || long_line_.IsWholeRecord()) {
                skipping_ = false;
                return true;
            }
            long_line_.Add("\n");
        }
        if (read_offset_ == shape_.text_end) return false;
        if (!Refill()) return false;
    }
}

// Most lines are short and end with CR LF: the masks that find the line end
// serve the split as well. Anything else is left to the general way.
bool LogReader::NextShortLine(std::string_view window, LogLine& line)
{
    const LineMasks masks = FindLineMasks(window.data(), window.size() < 64 ? window.size() : 64);
    if (masks.line_feeds == 0) return false;
    const auto at = static_cast<size_t>(std::countr_zero(masks.line_feeds));
    if (at == 0 || window[at - 1] != '\r' || at - 1 > longest_) return false;
    line.number = ++line_number_;
    line.offset = buffer_offset_ + static_cast<int64_t>(start_);
    const std::string_view body = window.substr(0, at - 1);
    line.fault = FindNulByte(body, SplitShortRecord(body, masks, line.record), line.record);
    line.bytes = window.substr(0, at + 1);
    start_ += at + 1;
    return true;
}

bool LogReader::NextBadLine(LogLine& line, uint64_t& records)
{
    for (;;) {
        if (!skipping_) {
            const RecordRun run = FindRecordRun(std::string_view(buffer_.get() + start_, filled_ - start_), longest_);
            start_ += run.bytes;
            line_number_ += run.records;
            records += run.records;
        }
        if (!Next(line)) return false;
        if (line.fault != LineFault::None) return true;
        ++records;
    }
}

bool LogReader::Next(LogLine& line)
{
    for (;;) {
        if (skipping_ && !SkipLongLine()) return false;
        const bool final = read_offset_ == shape_.text_end;
        const std::string_view window(buffer_.get() + start_, filled_ - start_);
        if (window.empty() && final) return false;

        if (NextShortLine(window, line)) return true;
        ScannedLine scanned;
        size_t taken = 0;
        const ScanResult result = window.empty() ? ScanResult::NeedMore
                                                 : ScanLine(window, final, longest_, scanned, taken);
        if (result == ScanResult::NeedMore) {
            if (!Refill()) return false;
            continue;
        }
        line.number = ++line_number_;
        line.offset = buffer_offset_ + static_cast<int64_t>(start_);
        line.record.fields = 0;
        if (result == ScanResult::TooLong) {
            line.fault = LineFault::TooLong;
            line.bytes = {};
            // The rest is skipped up to its line end.
            long_line_ = RecordShape();
            long_line_.Add(window.substr(0, longest_));
            start_ += longest_;
            skipping_ = true;
            return true;
        }
        start_ += taken;
        line.bytes = window.substr(0, taken);
        line.fault = FindNulByte(scanned.body, SplitRecord(scanned.body, line.record), line.record);
        if (scanned.end == LineEnd::None) line.fault = LineFault::CutShort;
        if (scanned.end == LineEnd::LfAlone) line.fault = LineFault::LfAlone;
        return true;
    }
}

}  // namespace talvorin
