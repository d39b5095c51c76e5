// talvorin-log push: the records of the log not sent yet go into the database's
// intake_record, and the mark of how far the log is sent into intake_log, in
// one transaction; a push killed or cut off at any moment has sent all of its
// records or none, and the next one takes up from the mark. The part already
// sent is read again each time and compared by its digest, so that a log
// changed there is refused instead of being sent again.
#include <cstdio>
#include <cstring>
#include <new>

#include "commands.h"
#include "central/database.h"
#include "central/intake_tables.h"
#include "log_report.h"
#include "common/charset.h"
#include "platform/files.h"
#include "platform/host.h"
#include "central/record_rows.h"
#include "central/sent_log.h"

namespace talvorin {

namespace {

constexpr size_t kCopyBuffer = 1 << 16;
constexpr size_t kDigestChunk = 1 << 20;

// Text a database takes as it is and a report can show: UTF-8 without controls.
bool IsPlainText(std::string_view text)
{
    std::u32string characters;
    if (!DecodeUtf8(text, characters)) return false;
    for (const char32_t ch : characters) {
        if (ch < 0x20 || ch == 0x7F) return false;
    }
    return true;
}

// A file's name as text: bytes that are not UTF-8 as \xNN, so that the same
// name always gives the same text.
std::string NameAsText(const std::string& name)
{
    std::u32string characters;
    if (DecodeUtf8(name, characters)) return name;
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        text += escape;
    }
    return text;
}

std::string Count(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string_view DigestBytes(const Digest& digest)
{
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

constexpr const char* kNothingSent =
    ": nothing is sent (a log is only ever appended to; begin a new one by renaming the old)";

class Push {
public:
    Push(const Request& request, const std::string& branch, Database& database)
        : request_(request), branch_(branch), database_(database)
    {
    }

    int Run();

private:
    bool Send();
    bool Fail(const std::string& what) const
    {
        ReportProblem(request_.file, what);
        return false;
    }
    bool FailInDatabase() const
    {
        ReportProblem(database_.name(), database_.error());
        return false;
    }
    // Where the log was sent to, for reports: "intake at central:5432, branch leeds".
    std::string Destination() const { return database_.name() + ", branch " + branch_; }

    bool ReadHead();
    bool ReadLineAt(int64_t offset, std::optional<std::string>& line) const;
    bool FindSentLogs(std::vector<SentLog>& known);
    bool CheckSentPart(const SentLog& log);
    bool DigestStretch(int64_t from, int64_t to);
    bool SendNewLines();
    void PassLine(int64_t end);
    bool AddRecord(const LogLine& line);
    bool AddLogRow();
    bool FlushRows();
    bool Finish();

    const Request& request_;
    const std::string& branch_;
    Database& database_;
    LogReader reader_;
    LogHead head_;
    LogDigest digest_;

    int64_t log_id_ = 0;  // 0 until the log has its row
    int64_t sent_to_ = 0;
    uint64_t sent_lines_ = 0;
    uint64_t sent_records_ = 0;
    uint64_t records_now_ = 0;  // sent by this push
    uint64_t skipped_ = 0;
    std::string stopped_at_;  // the bad line that stopped the push, without --skip-bad

    bool copying_ = false;
    std::vector<char> rows_;
    size_t rows_used_ = 0;
    std::optional<RecordRows> row_form_;
};

// The first two lines, where they are whole, and what the file is.
bool Push::ReadHead()
{
    if (!ReadLineAt(0, head_.first_line)) return false;
    if (head_.first_line && !ReadLineAt(static_cast<int64_t>(head_.first_line->size()), head_.second_line))
        return false;

    std::string resolved;
    if (const int error = ResolvedPath(request_.file, resolved); error != 0)
        return Fail(std::string("cannot find its full name: ") + std::strerror(error));
    head_.file_name = NameAsText(resolved);
    FileFacts facts;
    if (const int error = FactsOfFile(reader_.fd(), facts); error != 0)
        return Fail(std::string("cannot read: ") + std::strerror(error));
    // Without a birth time a file cannot be told from a later one given the
    // inode of a removed one: such a file is known by its name and records alone.
    if (facts.birth_ns == 0) return true;
    std::string host;
    HostName(host);  // without it the file is told by its device, inode and birth alone
    head_.file_key = NameAsText(host) + " " + std::to_string(facts.device) + ":" + std::to_string(facts.inode) +
                     " " + std::to_string(facts.birth_ns);
    return true;
}

// The line that begins at `offset` with its line end; none where the text ends
// before a line end. A line too long to be a record is known by its first bytes.
bool Push::ReadLineAt(int64_t offset, std::optional<std::string>& line) const
{
    line.reset();
    const int64_t text_end = reader_.shape().text_end;
    const int64_t left = text_end - offset;
    if (left <= 0) return true;
    std::string window(static_cast<size_t>(std::min<int64_t>(left, kLongestLine + 2)), '\0');
    size_t got = 0;
    if (const int error = ReadAt(reader_.fd(), offset, window.data(), window.size(), got); error != 0)
        return Fail("cannot read at offset " + std::to_string(offset) + ": " + std::strerror(error));
    if (got < window.size()) return Fail("got shorter while it was read");
    ScannedLine scanned;
    size_t taken = 0;
    const bool final = offset + static_cast<int64_t>(got) == text_end;
    const ScanResult result = ScanLine(window, final, kLongestLine, scanned, taken);
    if (result == ScanResult::TooLong) line = window;
    if (result == ScanResult::Line && scanned.end != LineEnd::None) line = window.substr(0, taken);
    return true;
}

bool Push::FindSentLogs(std::vector<SentLog>& known)
{
    QueryRows rows;
    if (!database_.Query(kFindSentLogs,
                         {SqlText(branch_), head_.first_line ? SqlBytes(*head_.first_line) : SqlNull(),
                          SqlText(head_.file_key), SqlText(head_.file_name)},
                         rows))
        return FailInDatabase();
    for (int row = 0; row < rows.count(); ++row) {
        SentLog log;
        log.id = rows.Int64(row, 0);
        log.first_record = rows.Bytes(row, 1);
        if (!rows.IsNull(row, 2)) log.second_record = std::string(rows.Bytes(row, 2));
        log.file_name = rows.Bytes(row, 3);
        log.file_key = rows.Bytes(row, 4);
        log.sent_to = rows.Int64(row, 5);
        log.sent_lines = static_cast<uint64_t>(rows.Int64(row, 6));
        log.sent_records = static_cast<uint64_t>(rows.Int64(row, 7));
        const std::string_view digest = rows.Bytes(row, 8);
        if (digest.size() == log.sent_digest.size()) std::memcpy(log.sent_digest.data(), digest.data(), digest.size());
        known.push_back(std::move(log));
    }
    return true;
}

bool Push::DigestStretch(int64_t from, int64_t to)
{
    std::vector<char> chunk(kDigestChunk);
    for (int64_t offset = from; offset < to;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(to - offset, static_cast<int64_t>(chunk.size())));
        size_t got = 0;
        if (const int error = ReadAt(reader_.fd(), offset, chunk.data(), want, got); error != 0)
            return Fail("cannot read at offset " + std::to_string(offset) + ": " + std::strerror(error));
        if (got < want) return Fail("got shorter while it was read");
        digest_.Add(std::string_view(chunk.data(), got));
        offset += static_cast<int64_t>(got);
    }
    return true;
}

// The part already sent must be there as it was sent, byte for byte.
bool Push::CheckSentPart(const SentLog& log)
{
    const std::string sent = Count(log.sent_records, "record", "records") + " up to offset " +
                             std::to_string(log.sent_to) + " pushed to " + Destination();
    if (reader_.shape().text_end < log.sent_to)
        return Fail("is shorter than its part already sent (" + sent + ")" + kNothingSent);
    if (!DigestStretch(0, log.sent_to)) return false;
    if (digest_.Value() != log.sent_digest) return Fail("its part already sent (" + sent + ") has changed" + kNothingSent);
    log_id_ = log.id;
    sent_to_ = log.sent_to;
    sent_lines_ = log.sent_lines;
    sent_records_ = log.sent_records;
    return true;
}

// The log's row, for a new log once it has something to send.
bool Push::AddLogRow()
{
    if (log_id_ != 0) return true;
    QueryRows id;
    const Digest nothing = LogDigest().Value();
    if (!database_.Query(kAddSentLog,
                         {SqlText(branch_), SqlBytes(*head_.first_line), SqlText(head_.file_name),
                          SqlText(head_.file_key), SqlBytes(DigestBytes(nothing))},
                         id) ||
        id.count() != 1)
        return FailInDatabase();
    log_id_ = id.Int64(0, 0);
    return true;
}

bool Push::FlushRows()
{
    if (rows_used_ > 0 && !database_.SendCopy(rows_.data(), rows_used_)) return FailInDatabase();
    rows_used_ = 0;
    return true;
}

bool Push::AddRecord(const LogLine& line)
{
    if (!copying_) {
        if (!AddLogRow()) return false;
        if (!database_.BeginCopy(kCopyRecords)) return FailInDatabase();
        copying_ = true;
        row_form_.emplace(log_id_, branch_);
        rows_.resize(kCopyBuffer);
        const std::string_view header = RecordRows::Header();
        std::memcpy(rows_.data(), header.data(), header.size());
        rows_used_ = header.size();
    }
    const size_t most = row_form_->MostBytes(line);
    if (rows_.size() - rows_used_ < most) {
        if (!FlushRows()) return false;
        if (rows_.size() < most) rows_.resize(most);
    }
    rows_used_ = static_cast<size_t>(row_form_->Put(line, rows_.data() + rows_used_) - rows_.data());
    ++records_now_;
    return true;
}

// The log is sent, or passed over, up to `end`, where a line ends.
void Push::PassLine(int64_t end)
{
    sent_to_ = end;
    ++sent_lines_;
}

bool Push::SendNewLines()
{
    reader_.StartAt(sent_to_, sent_lines_);
    int64_t long_line = -1;  // where a line too long to hold began that was left out; it ends where the next begins
    LogLine line;
    while (reader_.Next(line)) {
        if (long_line >= 0) {
            if (!DigestStretch(long_line, line.offset)) return false;
            PassLine(line.offset);
            long_line = -1;
        }
        if (line.fault == LineFault::None) {
            if (!AddRecord(line)) return false;
            digest_.Add(line.bytes);
            PassLine(line.offset + static_cast<int64_t>(line.bytes.size()));
            continue;
        }
        // A line cut short at the end of the text has no end to pass over yet.
        const bool cut = line.fault == LineFault::CutShort;
        if (!request_.skip_bad) {
            // Said once the records before it are in.
            stopped_at_ = DescribeBadLine(line);
            return true;
        }
        ReportProblem(request_.file, DescribeBadLine(line) + (cut ? " - left for a later push" : " - left out"));
        if (cut) return true;
        ++skipped_;
        if (line.fault == LineFault::TooLong) {
            long_line = line.offset;
            continue;
        }
        digest_.Add(line.bytes);
        PassLine(line.offset + static_cast<int64_t>(line.bytes.size()));
    }
    if (!reader_.error().empty()) return Fail(reader_.error() + " - nothing is sent");
    return true;
}

// The rows, then the new mark, then the commit that makes both count.
bool Push::Finish()
{
    if (copying_) {
        const std::string_view trailer = RecordRows::Trailer();
        std::memcpy(rows_.data() + rows_used_, trailer.data(), trailer.size());
        rows_used_ += trailer.size();
        uint64_t taken = 0;
        if (!FlushRows() || !database_.EndCopy(taken)) return FailInDatabase();
        if (taken != records_now_) {
            ReportProblem(database_.name(), "took " + std::to_string(taken) + " rows of " +
                                                std::to_string(records_now_) + " - nothing is sent");
            return false;
        }
    }
    if (sent_to_ > 0 && !AddLogRow()) return false;
    if (log_id_ != 0) {
        const Digest digest = digest_.Value();
        const bool second_sent = head_.first_line && head_.second_line &&
                                 static_cast<int64_t>(head_.first_line->size() + head_.second_line->size()) <= sent_to_;
        if (!database_.Run(kMarkSent,
                           {SqlNumber(log_id_), SqlNumber(sent_to_), SqlNumber(static_cast<int64_t>(sent_lines_)),
                            SqlNumber(static_cast<int64_t>(sent_records_ + records_now_)),
                            SqlBytes(DigestBytes(digest)),
                            SqlText(head_.file_name), SqlText(head_.file_key),
                            second_sent ? SqlBytes(*head_.second_line) : SqlNull()}))
            return FailInDatabase();
    }
    if (!database_.Run("COMMIT")) {
        // Whether it was committed before the connection went is for the next push to find out.
        ReportProblem(database_.name(), "the commit failed: " + database_.error() +
                                            " - the next push sends whatever is not in");
        return false;
    }
    return true;
}

bool Push::Send()
{
    if (!BeginBranchPush(database_, branch_)) return FailInDatabase();
    // The end of the log is taken once this push has the branch to itself:
    // one that ran meanwhile may have sent further than the log reached before.
    if (!reader_.Open(request_.file)) return Fail(reader_.error());
    std::vector<SentLog> known;
    if (!ReadHead() || !FindSentLogs(known)) return false;

    const LogIdentity identity = IdentifyLog(head_, known);
    switch (identity.match) {
    case LogMatch::New: break;
    case LogMatch::Known:
        if (!CheckSentPart(*identity.log)) return false;
        break;
    case LogMatch::FileChanged:
        return Fail("no longer begins with the record it began with when " +
                    Count(identity.log->sent_records, "record", "records") + " of it were pushed to " + Destination() +
                    kNothingSent);
    case LogMatch::HeadChanged:
        return Fail("begins as the log last pushed from " + identity.log->file_name + " to " + Destination() +
                    " did, with a record changed, removed or put in before" + kNothingSent);
    }
    return SendNewLines() && Finish();
}

int Push::Run()
{
    if (!Send()) return kExitFailed;

    std::string summary = request_.file + ": " + Count(records_now_, "new record", "new records") + " sent to " +
                          Destination();
    if (skipped_ > 0) summary += ", " + Count(skipped_, "bad line", "bad lines") + " left out";
    summary += " (" + std::to_string(sent_records_ + records_now_) + " in all from this log)\n";
    if (std::fputs(summary.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return kExitFailed;
    if (stopped_at_.empty()) return kExitDone;
    ReportProblem(request_.file, stopped_at_ +
                                     " - the push stops here, the records before it are sent"
                                     " (--skip-bad leaves such lines out)");
    return kExitFailed;
}

}  // namespace

int RunPush(const Request& request)
{
    std::string problem;
    if (!CheckConnectionText(request.database, problem)) {
        std::fprintf(stderr, "talvorin-log: push: %s\n", problem.c_str());
        return kExitUsage;
    }
    std::string branch;
    if (request.branch) {
        branch = *request.branch;
    } else if (const int error = HostName(branch); error != 0) {
        ReportProblem("push", std::string("no --branch given, and the host name cannot be read: ") + std::strerror(error));
        return kExitFailed;
    }
    if (!IsPlainText(branch)) {
        std::fprintf(stderr, "talvorin-log: push: the branch must be UTF-8 text without control characters\n");
        return kExitUsage;
    }

    Database database;
    if (!database.Connect(request.database)) {
        ReportProblem(database.name(), "cannot connect: " + database.error());
        return kExitFailed;
    }
    if (const std::string encoding = database.ServerSetting("server_encoding"); encoding != "UTF8") {
        ReportProblem(database.name(), "its encoding is " + encoding +
                                           ", and the records need UTF8 (CREATE DATABASE ... ENCODING 'UTF8')");
        return kExitFailed;
    }
    if (!EnsureIntakeTables(database)) {
        ReportProblem(database.name(), "cannot make the tables: " + database.error());
        return kExitFailed;
    }
    try {
        return Push(request, branch, database).Run();
    } catch (const std::bad_alloc&) {
        ReportProblem(request.file, "out of memory - nothing more is sent");
        return kExitFailed;
    }
}

}  // namespace talvorin
