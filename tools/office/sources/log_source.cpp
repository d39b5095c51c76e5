// The shop's logs searched in memory.
#include "sources/log_source.h"

#include <cstring>

#include "platform/files.h"
#include "platform/heap.h"
#include "reading/log_reader.h"
#include "search/record_match.h"
#include "search/search_rules.h"

namespace talvorin {

namespace {

// Records tried one by one before the columns are scanned for the rarest term.
constexpr size_t kTriedBeforeScan = 8192;

}  // namespace

// The order of `paths` fixes the numbers of the logs: the first is 0 in the index and 1 in a
// RecordRef. No file is opened here; that is left to Refresh, so until Load has run a search finds
// nothing.
LogSource::LogSource(std::vector<std::string> paths, std::string branch) : branch_(std::move(branch))
{
    for (std::string& path : paths) logs_.push_back(Log{std::move(path)});
}

// A log whose first refresh failed before it was opened has no descriptor to close.
LogSource::~LogSource()
{
    for (const Log& log : logs_)
        if (log.fd >= 0) CloseFile(log.fd);
}

bool LogSource::Load(std::string& error)
{
    if (!Refresh(error)) return false;
    ReleaseFreeHeap();  // what the reading used beside the index goes back to the system
    return true;
}

// One refresh at a time, since two would start from the same read_to and add the same records
// twice. The first log that fails ends the round: logs before it keep what they took in, and those
// after it wait for the next call.
bool LogSource::Refresh(std::string& error)
{
    const std::lock_guard refreshing(refresh_mutex_);
    for (uint32_t number = 0; number < logs_.size(); ++number)
        if (!RefreshLog(number, error)) return false;
    return true;
}

// Takes in what was appended to one log since the last call. read_to and lines say how far the
// index has come, and must move together with what Add has taken, or records would be doubled or
// lost.
bool LogSource::RefreshLog(uint32_t number, std::string& error)
{
    Log& log = logs_[number];
    LogReader reader;
    if (!reader.Open(log.path)) {
        error = log.path + ": " + reader.error();
        return false;
    }
    FileFacts facts;
    if (const int fault = FactsOfFile(reader.fd(), facts); fault != 0) {
        error = log.path + ": cannot read: " + std::strerror(fault);
        return false;
    }
    log.changed_ns = facts.changed_ns;
    if (log.fd >= 0 && (facts.device != log.device || facts.inode != log.inode || reader.shape().text_end < log.read_to)) {
        // Another file now, or its text shortened: what was indexed no longer
        // stands. Records are never taken back from the index, so the change
        // is refused until the office starts again.
        error = log.path + ": was replaced or cut short while the office ran; start it again";
        return false;
    }
    // This descriptor is separate from the reader's and stays open until the destructor, because
    // ReadRow goes back to the log for each row it shows. Device and inode are noted once, for the
    // comparison on later refreshes.
    if (log.fd < 0) {
        if (const int fault = OpenReadOnly(log.path, log.fd); fault != 0) {
            error = log.path + ": cannot open: " + std::strerror(fault);
            return false;
        }
        log.device = facts.device;
        log.inode = facts.inode;
    }
    // With no new text the call ends before taking the exclusive lock, so an idle refresh does not
    // hold up searches.
    if (reader.shape().text_end == log.read_to) return true;

    reader.StartAt(log.read_to, log.lines);
    // Held until the records are added and ordered. Add can move the columns and Order shifts
    // positions, so no search may run in between.
    const std::unique_lock writing(index_mutex_);
    // The first reading of a large log: room for all of it at once.
    if (log.read_to == 0) index_.Reserve(number, reader.shape().text_end);
    // What is indexed moves on line by line, so that a failed read leaves
    // nothing to be taken in twice.
    LogLine line;
    // Starts from the lines already counted, so the total stands even if the loop hands over no
    // line.
    uint64_t last_line = log.lines;
    bool cut_short = false;
    while (reader.Next(line)) {
        // A line cut short at the end of the text is read again next time.
        if (line.fault == LineFault::CutShort) {
            cut_short = true;
            break;
        }
        log.read_to = line.offset;
        log.lines = line.number - 1;
        // Lines with a fault are passed over but still counted, so the line numbers of later
        // records stay true.
        if (line.fault == LineFault::None) index_.Add(number, line);
        if (!line.bytes.empty()) {
            log.read_to = line.offset + static_cast<int64_t>(line.bytes.size());
            log.lines = line.number;
        }
        last_line = line.number;
    }
    // Only a reading that reached the end may claim the whole text. After a cut-short line or an
    // error, read_to stays where the loop left it and the next refresh resumes there.
    if (!cut_short && reader.error().empty()) {
        log.read_to = reader.shape().text_end;
        log.lines = last_line;
    }
    // Runs even when the reader failed: read_to has already passed the records added so far, so
    // they would be missing from the lists until some later refresh added more.
    index_.Order();
    if (!reader.error().empty()) {
        error = log.path + ": " + reader.error();
        return false;
    }
    return true;
}

// Builds a row from the log itself, because the index holds only folded text. The caller must hold
// index_mutex_, as nothing is locked here.
bool LogSource::ReadRow(uint32_t index, ResultRow& row, std::string& error) const
{
    const IndexedRecord& record = index_.record(index);
    const Log& log = logs_[record.log];
    row.raw.resize(record.RawLength());
    size_t got = 0;
    // A read may succeed and still bring too few bytes; then there is no system error to quote and
    // the message says the log got shorter.
    if (const int fault = ReadAt(log.fd, record.offset, row.raw.data(), row.raw.size(), got); fault != 0 ||
                                                                                              got < row.raw.size()) {
        error = log.path + ": cannot read the record at offset " + std::to_string(record.offset) +
                (fault != 0 ? std::string(": ") + std::strerror(fault) : std::string(": the log got shorter"));
        return false;
    }
    RecordSplit split;
    // Leaves off the CR LF that RawLength counts in: answers of 10, 8, 12 and 5 bytes make 48 raw
    // bytes and a body of 46.
    const std::string_view body(row.raw.data(), row.raw.size() >= 2 ? row.raw.size() - 2 : 0);
    if (SplitRecord(body, split) != LineFault::None) {
        error = log.path + ": the record at offset " + std::to_string(record.offset) + " has changed";
        return false;
    }
    row.ref = RecordRef{branch_, static_cast<int64_t>(record.log) + 1, record.offset};
    row.key = index_.Key(index);
    row.date = PcToUtf8(split.answers[kDate]);
    row.customer = PcToUtf8(split.answers[kCustomer]);
    row.item = PcToUtf8(split.answers[kItem]);
    row.amount = PcToUtf8(split.answers[kAmount]);
    return true;
}

// Walks the window once for both the page of rows and the count. `start` is where the page begins,
// while the count begins at the window's head so that it is the same on every page. The caller
// holds index_mutex_, since positions and marks go stale when records are added.
bool LogSource::Collect(const SearchRequest& request, std::pair<size_t, size_t> window, size_t start,
                        SearchResult& result, std::string& error) const
{
    const RecordMatcher matcher(request);
    if (matcher.impossible()) return true;
    const std::vector<uint32_t>& order = index_.order();
    // At least one row, because rows.back() below needs one to make the next key.
    const size_t limit = request.limit == 0 ? 1 : request.limit;

    // Records are tried one by one in the order; when that has not found
    // enough after a while, the columns are scanned once for the term most
    // likely to be rare, and only the records it marks are tried further.
    std::vector<uint64_t> marks;
    bool marked = false;
    size_t tried = 0;
    const auto matches = [&](uint32_t r) {
        if (matcher.empty()) return true;
        // The first 8192 records are tried directly and the next one sets off the scan. A search
        // that fills its page early never pays for it.
        if (!marked && ++tried > kTriedBeforeScan) {
            index_.MarkCandidates(matcher, marks);
            marked = true;
        }
        // A clear bit rules a record out cheaply; a set one still has to pass Matches.
        if (marked && (marks[r / 64] >> (r % 64) & 1) == 0) return false;
        return matcher.Matches(index_.Folded(r));
    };

    uint64_t count = 0;
    std::vector<uint32_t> rows;
    for (size_t p = request.count ? window.first : start; p < window.second; ++p) {
        // Counting goes one past the cap, which is how count_more learns that there are more.
        const bool want_count = request.count && count <= kCountCap;
        // Once the count is full, the records before the page have no more use and are skipped.
        // `start` may lie at or past the window's end, hence the check that follows.
        if (!want_count && p < start) p = start;
        if (p >= window.second) break;
        // Takes one row more than the limit. With a limit of 20, a 21st match proves there is
        // another page; it is dropped and the key of the 20th becomes `next`.
        const bool want_row = p >= start && rows.size() <= limit;
        if (!want_row && !want_count) break;
        const uint32_t r = order[p];
        if (!matches(r)) continue;
        if (want_count) ++count;
        if (want_row) rows.push_back(r);
    }
    if (rows.size() > limit) {
        rows.resize(limit);
        result.next = index_.Key(rows.back());
    }
    result.count_more = count > kCountCap;
    result.count = result.count_more ? kCountCap : count;
    result.rows.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!ReadRow(rows[i], result.rows[i], error)) return false;
    return true;
}

// Another branch's name or a reversed date range gives an empty result and not an error.
bool LogSource::Search(const SearchRequest& request, SearchResult& result, std::string& error)
{
    result = SearchResult();
    if (!request.branch.empty() && request.branch != branch_) return true;
    const int32_t from = request.from ? DateNumber(*request.from) : 0;
    // Dates become numbers such as 20190503, with 0 and 99999999 as the open ends DateWindow
    // expects.
    const int32_t to = request.to ? DateNumber(*request.to) : 99999999;
    if (from > to) return true;
    const std::shared_lock reading(index_mutex_);
    const std::pair<size_t, size_t> window = index_.DateWindow(from, to);
    // The page starts after the given key, but never before the window, even if the key belongs to
    // a later date than `to`.
    const size_t start = request.after ? std::max(window.first, index_.PositionAfter(*request.after)) : window.first;
    return Collect(request, window, start, result, error);
}

// Gathers the customer's rows through Search, then the count for the branch and the similar names
// straight from the index.
bool LogSource::FindCustomer(const CustomerRequest& request, CustomerResult& result, std::string& error)
{
    result = CustomerResult();
    SearchRequest search;
    search.quoted = {request.name};
    search.field = SearchField::Customer;
    search.after = request.after;
    search.limit = request.limit;
    search.count = false;
    SearchResult found;
    if (!Search(search, found, error)) return false;
    result.rows = std::move(found.rows);
    result.next = found.next;

    // Taken only after Search has returned and let go of its own lock, as one thread may not lock
    // a shared_mutex twice.
    const std::shared_lock reading(index_mutex_);
    const RecordMatcher matcher(search);
    if (matcher.impossible()) return true;
    std::vector<uint64_t> marks;
    index_.MarkCandidates(matcher, marks);
    uint64_t records = 0;
    // The count leaves request.after aside and covers all of the customer's records, not just
    // those from this page on.
    for (uint32_t r = 0; r < index_.size(); ++r)
        if ((marks[r / 64] >> (r % 64) & 1) != 0 && matcher.Matches(index_.Folded(r))) ++records;
    if (records > 0) result.branches.push_back(BranchCount{branch_, records});

    // Dereferenced below without a check, which relies on impossible() having turned away a name
    // that cannot be folded.
    const std::optional<std::string> folded = FoldToPc(request.name);
    for (const uint32_t id : index_.SimilarNames(*folded, kLeastLikeness, kMostSimilarNames))
        result.similar.push_back(PcToUtf8(index_.Name(id)));
    return true;
}

// An unknown reference returns true with `found` false; false is kept for a record that is there
// but cannot be read.
bool LogSource::ReadRecord(const RecordRef& ref, size_t around, RecordPage& page, bool& found, std::string& error)
{
    page = RecordPage();
    found = false;
    if (ref.branch != branch_ || ref.log < 1 || ref.log > static_cast<int64_t>(logs_.size())) return true;
    const std::shared_lock reading(index_mutex_);
    const std::vector<uint32_t>& of_log = index_.OfLog(static_cast<uint32_t>(ref.log - 1));
    // Works because the list of one log rises by offset. The offset must be exactly the start of a
    // record's line, so one that points inside a line finds nothing.
    const auto at = std::partition_point(of_log.begin(), of_log.end(),
                                         [&](uint32_t r) { return index_.record(r).offset < ref.offset; });
    if (at == of_log.end() || index_.record(*at).offset != ref.offset) return true;
    found = true;
    if (!ReadRow(*at, page.record, error)) return false;
    page.log_name = logs_[static_cast<size_t>(ref.log - 1)].path;
    page.line = index_.record(*at).line;
    const size_t place = static_cast<size_t>(at - of_log.begin());
    // Neighbours come in log order on both sides. With place 10 and around 3 these are 7 to 9
    // before and 11 to 13 after; with place 2 only 0 and 1 come before.
    for (size_t i = place > around ? place - around : 0; i < place; ++i) {
        page.before.emplace_back();
        if (!ReadRow(of_log[i], page.before.back(), error)) return false;
    }
    for (size_t i = place + 1; i < of_log.size() && i <= place + around; ++i) {
        page.after.emplace_back();
        if (!ReadRow(of_log[i], page.after.back(), error)) return false;
    }
    return true;
}

// This source has a single branch, whose brought_in is the latest change among its logs in whole
// seconds, and stays unset when there are no logs.
bool LogSource::ListBranches(std::vector<BranchState>& branches, std::string&)
{
    const std::shared_lock reading(index_mutex_);
    BranchState state;
    state.name = branch_;
    state.records = index_.size();
    for (const Log& log : logs_)
        if (!state.brought_in || log.changed_ns / 1'000'000'000 > *state.brought_in)
            state.brought_in = log.changed_ns / 1'000'000'000;
    branches = {state};
    return true;
}

size_t LogSource::records() const
{
    const std::shared_lock reading(index_mutex_);
    return index_.size();
}

// The shared lock is held for the whole walk over the index, so a refresh with new text waits for
// it.
size_t LogSource::MemoryBytes() const
{
    const std::shared_lock reading(index_mutex_);
    return index_.MemoryBytes();
}

}  // namespace talvorin
