// Appending one intake record at the end of the log's text, with every refusal reported.
#include "log/intake_log.h"

#include <cerrno>
#include <new>

#include "common/failure.h"
#include "log/end_of_text.h"
#include "log/log_errors.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace talvorin {

namespace {

constexpr char kLogName[] = "TALVORIN.DAT";
constexpr size_t kOutputBufferBytes = 512;

// The log while one append runs.
struct OpenLog {
    std::string folder;
    std::string path;
    int fd = -1;
    bool created = false;  // this append made the file, so the folder's entry is new
};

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
    if (const int error = CurrentDirectory(log.folder); error != 0) FailAppend(log, LogStep::Directory, error, site);
    log.path = log.folder;
    if (log.path.empty() || log.path.back() != '/') log.path += '/';
    log.path += kLogName;

    int error = OpenReadWrite(log.path, log.fd);
    if (error == ENOENT) {
        // Another counter may make it at the same moment: then its file is used.
        const int create_error = CreateEmptyFile(log.path);
        if (create_error != 0 && create_error != EEXIST) FailAppend(log, LogStep::Create, create_error, site);
        log.created = create_error == 0;
        error = OpenReadWrite(log.path, log.fd);
    }
    if (error == EACCES || error == EPERM) {
        // A log that may only be written cannot be appended to: its end is found by reading.
        int write_fd = -1;
        const int write_error = OpenWriteOnly(log.path, write_fd);
        if (write_error != 0) FailAppend(log, LogStep::Open, write_error, site);
        CloseFile(write_fd);
        FailAppend(log, Message::PathFileAccessError, site);
    }
    if (error != 0) FailAppend(log, LogStep::Open, error, site);
}

// The offset of the first end mark within the last bytes of the log, else its length.
int64_t FindWritePosition(OpenLog& log, const SourceSite& site)
{
    int64_t length = 0;
    if (const int error = FileLength(log.fd, length); error != 0) FailAppend(log, LogStep::Read, error, site);
    int64_t position = 0;
    if (length > 0) {
        const auto start = static_cast<int64_t>(EndOfTextSearchStart(static_cast<uint64_t>(length)));
        char tail[kEndOfTextWindow];
        size_t got = 0;
        if (const int error = ReadAt(log.fd, start, tail, static_cast<size_t>(length - start), got); error != 0)
            FailAppend(log, LogStep::Read, error, site);
        position = static_cast<int64_t>(FindEndOfText(static_cast<uint64_t>(length), std::string_view(tail, got)));
    }
    if (const int error = SetPosition(log.fd, position); error != 0) FailAppend(log, LogStep::Seek, error, site);
    return position;
}

// The record's bytes through the output buffer: full buffers as they fill, the
// rest at the close. A write that takes fewer bytes than handed means a full disk.
void WriteRecord(OpenLog& log, const std::string& bytes, const SourceSite& site)
{
    char buffer[kOutputBufferBytes];
    size_t held = 0;
    const auto flush = [&] {
        size_t written = 0;
        if (const int error = WriteBytes(log.fd, buffer, held, written); error != 0)
            FailAppend(log, LogStep::Write, error, site);
        if (written < held) FailAppend(log, Message::DiskFull, site);
        held = 0;
    };
    for (const char byte : bytes) {
        if (held == kOutputBufferBytes) flush();
        buffer[held++] = byte;
    }
    if (held > 0) flush();
}

// The record is on the disk before the caller confirms it; a failed sync may
// have lost it, so it is a failed write.
void CloseLogFile(OpenLog& log, const SourceSite& site)
{
    if (const int error = SyncFile(log.fd); error != 0) FailAppend(log, LogStep::Sync, error, site);
    if (log.created) {
        if (const int error = SyncFolder(log.folder); error != 0) FailAppend(log, LogStep::Sync, error, site);
    }
    const int error = CloseFile(log.fd);
    log.fd = -1;
    if (error != 0) FailAppend(log, LogStep::Close, error, site);
}

}  // namespace

std::string FormatIntakeRecord(const IntakeRecord& record)
{
    std::string line;
    line.reserve(13 + record.date.size() + record.customer.size() + record.item.size() + record.amount.size());
    const Text* fields[] = {&record.date, &record.customer, &record.item, &record.amount};
    for (const Text* field : fields) {
        if (field != fields[0]) line += ',';
        line += '"';
        // An end mark inside an answer would cut the log at the next append.
        for (const char byte : *field) {
            if (byte != kEndOfTextMark) line += byte;
        }
        line += '"';
    }
    line += "\r\n";
    return line;
}

void AppendIntakeRecord(const IntakeRecord& record, SourceSite site)
{
    OpenLog log;
    std::string bytes;
    try {
        bytes = FormatIntakeRecord(record);
        OpenLogFile(log, site);
    } catch (const std::bad_alloc&) {
        FailAppend(log, Message::OutOfMemory, site);
    }

    // Another counter's append to the same log finishes before this one finds the end.
    if (const int error = LockWholeFile(log.fd); error != 0) FailAppend(log, LogStep::Lock, error, site);

    // Ends from outside wait until the record is whole and the log closed.
    SignalHold hold;
    FindWritePosition(log, site);
    WriteRecord(log, bytes, site);
    CloseLogFile(log, site);
}

}  // namespace talvorin
