// talvorin-log push: the records of the log not sent yet go into the database's
// intake_record in batches, each committed with the mark of how far the log
// is sent in intake_log; a push killed or cut off at any moment has sent its
// batches whole or not at all, and the next one takes up from the mark. The
// part already sent is read again each time, before the branch is locked,
// and compared by its digest, so that a log changed there is refused instead
// of being sent again. A push holds its branch's lock for a bounded time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "central/branch_name.h"
#include "central/database.h"
#include "central/intake_tables.h"
#include "central/log_identity.h"
#include "central/record_copy.h"
#include "chain_database.h"
#include "commands.h"
#include "log_report.h"
#include "platform/host.h"

namespace talvorin {

namespace {

// Records in one transaction: a fault loses at most one batch's work.
constexpr uint64_t kBatchRecords = 50'000;
// After this long a push ends its last batch and reports; the next one goes on.
constexpr auto kDeadline = std::chrono::hours(1);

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
    bool OpenLog(LogReader& reader);
    bool Identify(LogIdentity& identity, bool& waits);
    bool TakeUpKnownLog(LogIdentity& identity, const SentLog& log);
    bool FindLogElsewhere(bool& waits);
    bool LockBranch();
    bool SendNewLines(LogIdentity& identity);
    bool AddRecord(const LogLine& line);
    bool AddLogRow();
    bool EndCopy();
    bool Mark();
    bool CommitBatch(bool last);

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
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kDeadline;

    SentMark mark_;
    int64_t digested_to_ = 0;   // how far digest_ has read
    uint64_t records_now_ = 0;  // sent by this push
    uint64_t skipped_ = 0;
    std::string stopped_at_;  // the bad line that stopped the push, without --skip-bad
    std::string waiting_;     // why a log of one record waits for its second
};

// The reader refuses at once a FIFO, a device and a link planted by another
// account, before anything waits on them.
bool Push::OpenLog(LogReader& reader)
{
    if (!reader.Open(request_.file)) return Fail(reader.error());
    return true;
}

// The part of a known log already sent is there as it was sent: digested
// from where the digest stands (a push before the lock may have done most).
bool Push::TakeUpKnownLog(LogIdentity& identity, const SentLog& log)
{
    const std::string sent = CountOf(log.sent_records, "record", "records") + " up to offset " +
                             std::to_string(log.sent_to) + " pushed to " + Destination();
    if (log.id != mark_.log_id || log.sent_to < digested_to_) {
        digest_.Reset();
        digested_to_ = 0;
    }
    if (reader_.shape().text_end < log.sent_to || digested_to_ == 0) {
        if (!identity.CheckSentPart(log, sent)) return Fail(identity.problem());
    } else {
        if (!identity.DigestStretch(digested_to_, log.sent_to)) return Fail(identity.problem());
        if (digest_.Value() != log.sent_digest)
            return Fail("its part already sent (" + sent + ") has changed" + kNothingSent);
    }
    digested_to_ = log.sent_to;
    mark_ = {log.id, log.sent_to, log.sent_lines, log.sent_records};
    return true;
}

// Which log the file is, and whether its sent part is as it was sent.
bool Push::Identify(LogIdentity& identity, bool& waits)
{
    std::vector<SentLog> known;
    head_ = LogHead();
    if (!identity.ReadHead(request_.file, head_)) return Fail(identity.problem());
    if (!LogIdentity::FindSentLogs(database_, branch_, head_, known)) return FailInDatabase();

    const MatchedLog matched = MatchLog(head_, known);
    switch (matched.match) {
    case LogMatch::New:
        mark_ = SentMark();
        digest_.Reset();
        digested_to_ = 0;
        return FindLogElsewhere(waits);
    case LogMatch::Known: return TakeUpKnownLog(identity, *matched.log);
    case LogMatch::Waits:
        waits = true;
        waiting_ = "begins with the first record of the log pushed from " + matched.log->file_name + " to " +
                   Destination() + ", and holds nothing more yet: it is pushed once its second record tells"
                   " which log it is";
        return true;
    case LogMatch::FileChanged:
        return Fail("no longer begins with the record it began with when " +
                    CountOf(matched.log->sent_records, "record", "records") + " of it were pushed to " + Destination() +
                    kNothingSent);
    case LogMatch::HeadChanged:
        return Fail("begins as the log last pushed from " + matched.log->file_name + " to " + Destination() +
                    " did, with a record changed, removed or put in before" + kNothingSent);
    }
    return true;
}

// A new log of the branch may be another's: the same file pushed under
// another branch, or a copy of records the chain has already.
bool Push::FindLogElsewhere(bool& waits)
{
    if (!head_.first_line) return true;
    QueryRows found;
    if (!database_.Query(kFindLogElsewhere,
                         {SqlText(branch_), SqlBytes(*head_.first_line),
                          head_.second_line ? SqlBytes(*head_.second_line) : SqlNull(), SqlText(head_.file_key)},
                         found))
        return FailInDatabase();
    if (found.count() == 0) return true;
    const std::string holder = std::string(found.Bytes(0, 0));
    const std::string file = std::string(found.Bytes(0, 1));
    const std::string_view how = found.Bytes(0, 2);
    if (how == "file")
        return Fail("is pushed as the branch " + holder + "'s log (from " + file + "): nothing is sent under " +
                    branch_ + " (a renamed branch is renamed with talvorin-log setup --rename)");
    if (how == "copy")
        return Fail("begins with records already sent from " + file + " of the branch " + holder +
                    ": a copy of a log is not sent again - nothing is sent");
    waits = true;
    waiting_ = "holds one record so far, which " + file + " of the branch " + holder +
               " has sent already: it is pushed once its second record tells whether it is a copy";
    return true;
}

// The branch's lock, waited for within the session's lock_timeout, once a
// push stalled behind a dead link is ended; who holds it is said when the
// wait gives up.
bool Push::LockBranch()
{
    if (!database_.Run(kEndStalledPush, {SqlText(branch_)})) return FailInDatabase();
    if (database_.Run(kLockBranch, {SqlText(branch_)})) return database_.Run(kBoundIdleSession) || FailInDatabase();
    const std::string error = database_.error();
    QueryRows holder;
    if (error.find("lock timeout") == std::string::npos ||
        !database_.Query(kBranchLockHolder, {SqlText(branch_)}, holder) || holder.count() == 0) {
        ReportProblem(database_.name(), error);
        return false;
    }
    ReportProblem(database_.name(), "the branch " + branch_ + " is held by " + std::string(holder.Bytes(0, 0)) +
                                        " from " + std::string(holder.Bytes(0, 1)) + ", connected since " +
                                        std::string(holder.Bytes(0, 2)) +
                                        ", and this push has waited long enough for it - nothing is sent");
    return false;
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
    if (!copy_.Add(line)) return FailInDatabase();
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
        if (copy_.rows() >= kBatchRecords) {
            if (!CommitBatch(false)) return false;
            if (std::chrono::steady_clock::now() > deadline_) {
                stopped_at_ = "the push has run for its hour, and stops after " +
                              CountOf(records_now_, "record", "records") + " - the next push goes on from there";
                return true;
            }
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
            stopped_at_ = DescribeBadLine(line) +
                          " - the push stops here, the records before it are sent (--skip-bad leaves such lines out)";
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
    if (!reader_.error().empty()) return Fail(reader_.error() + " - nothing more is sent");
    // A long line at the end of the text is passed once it has its line end.
    bool whole = false;
    if (long_line_start >= 0 && !identity.EndsWithLineEnd(whole)) return Fail(identity.problem());
    if (whole) {
        const int64_t end = reader_.shape().text_end;
        if (!identity.DigestStretch(long_line_start, end)) return Fail(identity.problem());
        mark_.Pass(end);
    }
    return true;
}

bool Push::EndCopy()
{
    if (!copy_.begun()) return true;
    if (copy_.End()) return true;
    ReportProblem(database_.name(), database_.error() + " - nothing of this batch is sent");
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

// The batch's rows, its mark, its commit; then the next batch's transaction.
bool Push::CommitBatch(bool last)
{
    if (!EndCopy() || !Mark()) return false;
    if (!database_.Run("COMMIT")) {
        // Whether it was committed before the connection went is for the next push to find out.
        ReportProblem(database_.name(),
                      "the commit failed: " + database_.error() + " - the next push sends whatever is not in");
        return false;
    }
    return last || BeginBatch(database_) || FailInDatabase();
}

// Open and identify (the sent part digested before the lock), lock, open
// again and identify again (the digest taken on from where it stands), send
// in batches, each: end the copy, mark, commit.
bool Push::Send()
{
    bool waits = false;
    {
        LogReader before_lock;
        if (!OpenLog(before_lock)) return false;
        LogIdentity identity(before_lock.fd(), before_lock.shape().text_end, digest_);
        if (!Identify(identity, waits)) return false;
    }
    if (waits) return true;
    if (!LockBranch()) return false;
    // The end of the log is taken once this push has the branch to itself:
    // one that ran meanwhile may have sent further than the log reached before.
    if (!OpenLog(reader_)) return false;
    LogIdentity identity(reader_.fd(), reader_.shape().text_end, digest_);
    if (!BeginBatch(database_) || !Identify(identity, waits)) return false;
    if (waits) return true;
    return SendNewLines(identity) && CommitBatch(true);
}

int Push::Run()
{
    if (!Send()) return kExitFailed;
    if (!waiting_.empty()) {
        std::printf("%s: %s\n", request_.file.c_str(), waiting_.c_str());
        return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
    }
    std::string summary = request_.file + ": " + CountOf(records_now_, "new record", "new records") + " sent to " +
                          Destination();
    if (skipped_ > 0) summary += ", " + CountOf(skipped_, "bad line", "bad lines") + " left out";
    summary += " (" + std::to_string(mark_.records + records_now_) + " in all from this log)\n";
    if (std::fputs(summary.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return kExitFailed;
    if (stopped_at_.empty()) return kExitDone;
    ReportProblem(request_.file, stopped_at_);
    return kExitFailed;
}

// Whether the push's role may push `branch`: a branch not registered is
// registered by the chain's admin pushing it, as the admin's own.
int CheckPushRights(Database& database, const std::string& branch)
{
    SchemaState state = SchemaState::Missing;
    if (!ReadSchemaState(database, state)) {
        ReportProblem(database.name(), database.error());
        return kExitFailed;
    }
    if (state != SchemaState::Current) {
        ReportProblem(database.name(), std::string(state == SchemaState::Missing ? "has no intake tables"
                                                                                 : "has the tables of an older push") +
                                           ": the chain's admin sets them up with talvorin-log setup DATABASE");
        return kExitFailed;
    }
    // Another push of the admin's may register the branch at the same moment.
    std::string may;
    for (int look = 0; look < 2 && may != "mine"; ++look) {
        QueryRows rights;
        if (!database.Query(kMayPush, {SqlText(branch)}, rights) || rights.count() != 1 ||
            (rights.Bytes(0, 0) == "none" && rights.Bool(0, 1) && !database.Run(kRegisterOwnBranch, {SqlText(branch)}))) {
            ReportProblem(database.name(), database.error());
            return kExitFailed;
        }
        may = rights.Bytes(0, 0);
        if (may != "none" || !rights.Bool(0, 1)) break;
    }
    if (may == "mine") return kExitDone;
    ReportProblem(database.name(),
                  "this role may not push the branch " + branch +
                      (may == "none" ? " (it is not registered" : " (another role pushes it") +
                      "; the chain's admin registers a shop with talvorin-log setup --branch NAME --role ROLE)");
    return kExitFailed;
}

}  // namespace

int RunPush(const Request& request)
{
    std::string branch;
    if (request.branch) {
        branch = *request.branch;
    } else if (const int error = HostName(branch); error != 0) {
        ReportProblem("push", std::string("no --branch given, and the host name cannot be read: ") + std::strerror(error));
        return kExitFailed;
    }
    std::string problem;
    if (!CheckBranchName(branch, problem)) {
        std::fprintf(stderr, "talvorin-log: push: %s\n", problem.c_str());
        return kExitUsage;
    }
    Database database;
    if (const int status = ConnectToChain(request.database, "push", true, database); status != kExitDone) return status;
    if (const int status = CheckBranchNameWith(database, branch, "push"); status != kExitDone) return status;
    if (const int status = CheckPushRights(database, branch); status != kExitDone) return status;
    try {
        return Push(request, branch, database).Run();
    } catch (const std::bad_alloc&) {
        ReportProblem(request.file, "out of memory - nothing more is sent");
        return kExitFailed;
    }
}

}  // namespace talvorin
