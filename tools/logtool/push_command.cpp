// talvorin-log push: the records of the log not sent yet go into the database's
// intake_record, and the mark of how far the log is sent into intake_log, in
// one transaction; a push killed or cut off at any moment has sent all of its
// records or none, and the next one takes up from the mark. The part already
// sent is read again each time and compared by its digest, so that a log
// changed there is refused instead of being sent again.
#include <cstdio>
#include <cstring>
#include <new>

#include "central/database.h"
#include "central/intake_tables.h"
#include "central/log_identity.h"
#include "central/record_copy.h"
#include "commands.h"
#include "common/charset.h"
#include "log_report.h"
#include "platform/host.h"

namespace talvorin {

namespace {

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

std::string Count(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string_view DigestBytes(const Digest& digest)
{
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// How far the log is sent: the end of the last line sent or passed over.
struct SentMark {
    int64_t log_id = 0;  // 0 until the log has its row
    int64_t to = 0;
    uint64_t lines = 0;
    uint64_t records = 0;  // before this push

    void Pass(int64_t end)
    {
        to = end;
        ++lines;
    }
};

class Push {
public:
    Push(const Request& request, const std::string& branch, Database& database)
        : request_(request), branch_(branch), database_(database), copy_(database)
    {
    }

    int Run();

private:
    bool Send();
    bool Identify(LogIdentity& identity);
    bool SendNewLines(LogIdentity& identity);
    bool AddRecord(const LogLine& line);
    bool AddLogRow();
    bool EndCopy();
    bool Mark();
    bool Commit();

    // A problem with the log: a COPY under way is ended with it as its reason.
    bool Fail(const std::string& what)
    {
        ReportProblem(request_.file, what);
        copy_.Abort("talvorin-log push stopped: " + what);
        return false;
    }
    bool FailInDatabase() const
    {
        ReportProblem(database_.name(), database_.error());
        return false;
    }
    // Where the log was sent to, for reports: "intake at central:5432, branch leeds".
    std::string Destination() const { return database_.name() + ", branch " + branch_; }

    const Request& request_;
    const std::string& branch_;
    Database& database_;
    LogReader reader_;
    LogHead head_;
    LogDigest digest_;
    RecordCopy copy_;

    SentMark mark_;
    uint64_t records_now_ = 0;  // sent by this push
    uint64_t skipped_ = 0;
    std::string stopped_at_;  // the bad line that stopped the push, without --skip-bad
};

// Which log the file is, and whether its sent part is as it was sent.
bool Push::Identify(LogIdentity& identity)
{
    std::vector<SentLog> known;
    if (!identity.ReadHead(request_.file, head_)) return Fail(identity.problem());
    if (!LogIdentity::FindSentLogs(database_, branch_, head_, known)) return FailInDatabase();

    const MatchedLog matched = MatchLog(head_, known);
    switch (matched.match) {
    case LogMatch::New: return true;
    case LogMatch::Known: {
        const SentLog& log = *matched.log;
        const std::string sent = Count(log.sent_records, "record", "records") + " up to offset " +
                                 std::to_string(log.sent_to) + " pushed to " + Destination();
        if (!identity.CheckSentPart(log, sent)) return Fail(identity.problem());
        mark_ = {log.id, log.sent_to, log.sent_lines, log.sent_records};
        return true;
    }
    case LogMatch::FileChanged:
        return Fail("no longer begins with the record it began with when " +
                    Count(matched.log->sent_records, "record", "records") + " of it were pushed to " + Destination() +
                    kNothingSent);
    case LogMatch::HeadChanged:
        return Fail("begins as the log last pushed from " + matched.log->file_name + " to " + Destination() +
                    " did, with a record changed, removed or put in before" + kNothingSent);
    }
    return true;
}

// The log's row, for a new log once it has something to send.
bool Push::AddLogRow()
{
    if (mark_.log_id != 0) return true;
    QueryRows id;
    const Digest nothing = LogDigest().Value();
    if (!database_.Query(kAddSentLog,
                         {SqlText(branch_), SqlBytes(*head_.first_line), SqlText(head_.file_name),
                          SqlText(head_.file_key), SqlBytes(DigestBytes(nothing))},
                         id) ||
        id.count() != 1)
        return FailInDatabase();
    mark_.log_id = id.Int64(0, 0);
    return true;
}

bool Push::AddRecord(const LogLine& line)
{
    if (!copy_.begun() && (!AddLogRow() || !copy_.Begin(mark_.log_id, branch_))) return FailInDatabase();
    if (!copy_.Add(line, reader_.readable_end())) return FailInDatabase();
    ++records_now_;
    return true;
}

bool Push::SendNewLines(LogIdentity& identity)
{
    reader_.StartAt(mark_.to, mark_.lines);
    int64_t long_line_start = -1;  // where a line too long to hold began that was left out; it ends where the next begins
    LogLine line;
    while (reader_.Next(line)) {
        if (long_line_start >= 0) {
            if (!identity.DigestStretch(long_line_start, line.offset)) return Fail(identity.problem());
            mark_.Pass(line.offset);
            long_line_start = -1;
        }
        if (line.fault == LineFault::None) {
            if (!AddRecord(line)) return false;
            digest_.Add(line.bytes);
            mark_.Pass(line.offset + static_cast<int64_t>(line.bytes.size()));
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
            long_line_start = line.offset;
            continue;
        }
        digest_.Add(line.bytes);
        mark_.Pass(line.offset + static_cast<int64_t>(line.bytes.size()));
    }
    if (!reader_.error().empty()) return Fail(reader_.error() + " - nothing is sent");
    return true;
}

bool Push::EndCopy()
{
    if (!copy_.begun()) return true;
    if (copy_.End()) return true;
    ReportProblem(database_.name(), database_.error() + " - nothing is sent");
    return false;
}

// The new mark, with the second line once it is sent.
bool Push::Mark()
{
    if (mark_.to > 0 && !AddLogRow()) return false;
    if (mark_.log_id == 0) return true;
    const Digest digest = digest_.Value();
    const bool second_sent = head_.first_line && head_.second_line &&
                             static_cast<int64_t>(head_.first_line->size() + head_.second_line->size()) <= mark_.to;
    if (!database_.Run(kMarkSent, {SqlNumber(mark_.log_id), SqlNumber(mark_.to),
                                   SqlNumber(static_cast<int64_t>(mark_.lines)),
                                   SqlNumber(static_cast<int64_t>(mark_.records + records_now_)),
                                   SqlBytes(DigestBytes(digest)), SqlText(head_.file_name), SqlText(head_.file_key),
                                   second_sent ? SqlBytes(*head_.second_line) : SqlNull()}))
        return FailInDatabase();
    return true;
}

bool Push::Commit()
{
    if (database_.Run("COMMIT")) return true;
    // Whether it was committed before the connection went is for the next push to find out.
    ReportProblem(database_.name(),
                  "the commit failed: " + database_.error() + " - the next push sends whatever is not in");
    return false;
}

// Lock, open, identify, send, end the copy, mark, commit.
bool Push::Send()
{
    if (!BeginBranchPush(database_, branch_)) return FailInDatabase();
    // The end of the log is taken once this push has the branch to itself:
    // one that ran meanwhile may have sent further than the log reached before.
    if (!reader_.Open(request_.file)) return Fail(reader_.error());
    LogIdentity identity(reader_.fd(), reader_.shape().text_end, digest_);
    if (!Identify(identity)) return false;
    return SendNewLines(identity) && EndCopy() && Mark() && Commit();
}

int Push::Run()
{
    if (!Send()) return kExitFailed;

    std::string summary = request_.file + ": " + Count(records_now_, "new record", "new records") + " sent to " +
                          Destination();
    if (skipped_ > 0) summary += ", " + Count(skipped_, "bad line", "bad lines") + " left out";
    summary += " (" + std::to_string(mark_.records + records_now_) + " in all from this log)\n";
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
