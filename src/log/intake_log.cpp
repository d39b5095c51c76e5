// Appending one intake record at the end of the log's text, with every refusal reported.
#include "log/intake_log.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>

#include "common/failure.h"
#include "log/end_of_text.h"
#include "log/log_errors.h"
#include "log/log_lock.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace talvorin {

namespace {

// The log while one append runs.
struct OpenLog {
    std::string folder;
    std::string path;
    int fd = -1;
    bool created = false;  // this append may have made the file, so the folder's entry may be new
};

// Where the text ends, and what the append writes over there.
struct EndOfText {
    int64_t length = 0;    // of the file before the append
    int64_t position = 0;  // where the record goes
    std::string after;     // the file's bytes from `position` to its end
    std::string_view line_end_missing;  // what completes the line end of the text before `position`
};

// A text that ends in the middle of a line (a record cut short, a hand-edited
// log) gets its line ended before the record: CR LF after the last byte, LF
// after a lone CR, nothing after LF (a line a Unix editor ended).
std::string_view LineEndMissingAfter(char last)
{
    if (last == '\n') return {};
    if (last == '\r') return "\n";
    return kRecordLineEnd;
}

// Closes the log, if open, and ends the run with the message for the refusal.
[[noreturn]] void FailAppend(OpenLog& log, Message message, const SourceSite& site)
{
    if (log.fd >= 0) CloseFile(log.fd);
    log.fd = -1;
    FailRun(message, site);
}

[[noreturn]] void FailAppend(OpenLog& log, LogStep step, int error, const SourceSite& site)
{
    FailAppend(log, LogErrorMessage(step, error), site);
}

void OpenLogFile(OpenLog& log, const SourceSite& site)
{
    int error = OpenReadWrite(log.path, log.fd);
    if (error == ENOENT) {
        // Made here when missing, also at the end of a link; one another
        // counter makes at the same moment is used as it is.
        error = OpenOrCreateReadWrite(log.path, log.fd);
        if (error != 0 && error != EACCES && error != EPERM) FailAppend(log, LogStep::Create, error, site);
        log.created = error == 0;
    }
    if (error == EACCES || error == EPERM) {
        // A log that may only be written cannot be appended to: its end is found by reading.
        int write_fd = -1;
        const int write_error = OpenWriteOnly(log.path, write_fd);
        if (write_error == ENOENT) FailAppend(log, LogStep::Create, error, site);
        if (write_error != 0) FailAppend(log, LogStep::Open, write_error, site);
        CloseFile(write_fd);
        FailAppend(log, Message::PathFileAccessError, site);
    }
    if (error != 0) FailAppend(log, LogStep::Open, error, site);
}

// Opens the log and takes its lock, so that another counter's append finishes
// before this one finds the end. A log renamed away meanwhile (a backup, a
// rotation) is left to its new name, and the name is opened again.
void OpenAndLockLog(OpenLog& log, const SourceSite& site)
{
    if (const int error = CurrentDirectory(log.folder); error != 0) FailAppend(log, LogStep::Directory, error, site);
    log.path = log.folder;
    if (log.path.empty() || log.path.back() != '/') log.path += '/';
    log.path += kIntakeLogName;

    for (;;) {
        OpenLogFile(log, site);
        if (const int error = WaitForLogLock(log.fd, LockKind::Exclusive); error != 0)
            FailAppend(log, LogStep::Lock, error, site);
        FileFacts opened;
        FileFacts named;
        if (const int error = FactsOfFile(log.fd, opened); error != 0) FailAppend(log, LogStep::Open, error, site);
        const int named_error = FactsOfPath(log.path, named);
        if (named_error != 0 && named_error != ENOENT) FailAppend(log, LogStep::Open, named_error, site);
        if (named_error == 0 && named.device == opened.device && named.inode == opened.inode) return;
        // Renamed or replaced while this append waited: the queue has moved, and
        // the log of the name is waited for afresh.
        CloseFile(log.fd);
        log.fd = -1;
    }
}

// The offset of the first end mark within the last bytes of the log, else its
// length; the bytes from there on, and how the line before them is to be ended.
EndOfText FindWritePosition(OpenLog& log, const SourceSite& site)
{
    EndOfText end;
    if (const int error = FileLength(log.fd, end.length); error != 0) FailAppend(log, LogStep::Read, error, site);
    if (end.length > 0) {
        const auto start = static_cast<int64_t>(EndOfTextSearchStart(static_cast<uint64_t>(end.length)));
        // One byte more before the searched ones: the end of the line before the mark.
        const int64_t from = start >= 1 ? start - 1 : 0;
        char bytes[kEndOfTextWindow + 1];
        size_t got = 0;
        if (const int error = ReadAt(log.fd, from, bytes, static_cast<size_t>(end.length - from), got); error != 0)
            FailAppend(log, LogStep::Read, error, site);
        const std::string_view read(bytes, got);
        const std::string_view tail = read.substr(std::min(read.size(), static_cast<size_t>(start - from)));
        end.position = static_cast<int64_t>(FindEndOfText(static_cast<uint64_t>(end.length), tail));
        const auto before = static_cast<size_t>(end.position - from);
        end.after = std::string(read.substr(std::min(read.size(), before)));
        if (end.position > 0 && before >= 1 && before <= read.size()) end.line_end_missing = LineEndMissingAfter(read[before - 1]);
    }
    if (const int error = SetPosition(log.fd, end.position); error != 0) FailAppend(log, LogStep::Seek, error, site);
    return end;
}

// Puts the log back as it was before the append: its old length, and the bytes
// the record was written over. The sync makes it so on the disk as well.
void RestoreLog(const OpenLog& log, const EndOfText& end)
{
    TruncateFile(log.fd, end.length);
    WriteAt(log.fd, end.position, end.after.data(), end.after.size());
    SyncFile(log.fd);
}

// A failed write or sync: the log back as it was, closed, and the run ended.
[[noreturn]] void FailWrite(OpenLog& log, const EndOfText& end, Message message, const SourceSite& site)
{
    RestoreLog(log, end);
    FailAppend(log, message, site);
}

// The record in one write, so that an end at any moment leaves either none of
// it or all of it. A write that takes fewer bytes than handed means a full disk.
void WriteRecord(OpenLog& log, const EndOfText& end, const std::string& bytes, const SourceSite& site)
{
    size_t written = 0;
    if (const int error = WriteBytes(log.fd, bytes.data(), bytes.size(), written); error != 0)
        FailWrite(log, end, LogErrorMessage(LogStep::Write, error), site);
    if (written < bytes.size()) FailWrite(log, end, Message::DiskFull, site);
}

// The record is on the disk before the caller confirms it; a failed sync may
// have lost it, so it is a failed write. Once the sync has succeeded the record
// is written: what closing the log says after that (a late error some file
// systems report there) must not have the operator type the entry again.
void CloseLogFile(OpenLog& log, const EndOfText& end, const SourceSite& site)
{
    if (const int error = SyncFile(log.fd); error != 0) FailWrite(log, end, LogErrorMessage(LogStep::Sync, error), site);
    if (log.created) {
        std::string folder;
        int error = FolderOfFile(log.path, folder);
        if (error == 0) error = SyncFolder(folder);
        if (error != 0) FailWrite(log, end, LogErrorMessage(LogStep::Sync, error), site);
    }
    CloseFile(log.fd);
    log.fd = -1;
}

}  // namespace

void AppendIntakeRecord(const IntakeRecord& record, SourceSite site)
{
    OpenLog log;
    std::string bytes;
    try {
        bytes = FormatIntakeRecord(record);
        bytes.reserve(bytes.size() + 2);
        OpenAndLockLog(log, site);
    } catch (const std::bad_alloc&) {
        FailAppend(log, Message::OutOfMemory, site);
    }

    // Ends from outside wait until the record is whole and the log closed.
    SignalHold hold;
    EndOfText end;
    try {
        end = FindWritePosition(log, site);
    } catch (const std::bad_alloc&) {
        FailAppend(log, Message::OutOfMemory, site);
    }
    // A line cut short (by a crash, or by hand) is ended first: it stays the bad
    // line it is, and the new record stands on a line of its own.
    bytes.insert(0, end.line_end_missing);
    WriteRecord(log, end, bytes, site);
    CloseLogFile(log, end, site);
}

}  // namespace talvorin
