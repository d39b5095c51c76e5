// The shop's logs as the office's source: the order of every list, pages by
// the cursor, the capped count, dates, customers, record pages, and records
// appended while the office runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log/intake_log.h"
#include "search/record_match.h"
#include "search/search_rules.h"
#include "sources/log_source.h"
#include "support/lock_holder.h"
#include "support/process_state.h"
#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

using testing::TempDir;

// The four answers of one record, held as the bytes a log stores, so accented letters are written
// in the PC code page (\x81, \x82) and not in UTF-8.
struct Answers {
    std::string date, customer, item, amount;
};

// The records stand back to back with nothing between them, so a record's offset in the log is the
// sum of the lengths of those before it. The first test works out a3's offset that way.
std::string Records(const std::vector<Answers>& records)
{
    std::string bytes;
    for (const Answers& a : records) bytes += FormatIntakeRecord({a.date, a.customer, a.item, a.amount});
    return bytes;
}

void Append(const std::string& path, const std::string& bytes)
{
    // Opened for appending, so earlier records keep their offsets. The stream is closed, and so
    // flushed, on return, and a Refresh straight afterwards finds the bytes.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

class LogSourceTest : public ::testing::Test {
protected:
    std::string Log(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        testing::WriteFile(path, bytes);
        return path;
    }

    // Uses EXPECT and not ASSERT because the method returns a value, and a fatal assertion needs a
    // void function. After a failed search the caller still gets a result, so its own checks go on
    // and may fail as well.
    static SearchResult Find(LogSource& source, SearchRequest request)
    {
        SearchResult result;
        std::string error;
        EXPECT_TRUE(source.Search(request, result, error)) << error;
        return result;
    }

    // Goes through ParseQuery as typed text does, so quotes in `q` set `quoted`. Dates, branch,
    // limit and cursor keep the request's defaults until a test sets them.
    static SearchRequest Words(const std::string& q, SearchField field = SearchField::Any)
    {
        SearchRequest request;
        const QueryTerms terms = ParseQuery(q);
        request.words = terms.words;
        request.quoted = terms.quoted;
        request.field = field;
        return request;
    }

    // Keeps the order of the rows, so comparing the names checks the order of the list as well as
    // its contents.
    static std::vector<std::string> Customers(const SearchResult& result)
    {
        std::vector<std::string> names;
        for (const ResultRow& row : result.rows) names.push_back(row.customer);
        return names;
    }

    // gtest builds a new fixture for each test, so the tests can all call their log A.DAT without
    // meeting one another's files.
    TempDir dir;
};

TEST_F(LogSourceTest, NewestFirstThenLaterLogAndOffsetAndUndatedLast)
{
    // The dates are out of step with the log on purpose. a4's 1-2-2027 is the same day as
    // 01-02-27, so a1, a4 and b1 tie on the date and only log and offset can part them.
    const std::string first = Log("A.DAT", Records({{"01-02-27", "a1", "x", "1"},
                                                    {"not a date", "a2", "x", "1"},
                                                    {"01-03-27", "a3", "x", "1"},
                                                    {"1-2-2027", "a4", "x", "1"}}));
    const std::string second = Log("B.DAT", Records({{"01-02-27", "b1", "x", "1"}, {"", "b2", "x", "1"}}));
    LogSource source({first, second}, "shop");
    std::string error;
    ASSERT_TRUE(source.Load(error)) << error;
    const SearchResult all = Find(source, SearchRequest());
    // January 3 leads. Of the three on January 2, b1 is in the later log and a4 lies further into
    // the first log than a1. The undated follow under the same rule: b2 in the later log, then a2.
    EXPECT_EQ(Customers(all), (std::vector<std::string>{"a3", "b1", "a4", "a1", "b2", "a2"}));
    EXPECT_EQ(all.count, 6u);
    EXPECT_FALSE(all.next);
    ASSERT_EQ(all.rows.size(), 6u);
    const ResultRow& a3 = all.rows[0];
    // a3 is the third record of its log, so it starts where the first two end. The log number in a
    // ref counts from 1.
    const size_t third = FormatIntakeRecord({"01-02-27", "a1", "x", "1"}).size() +
                         FormatIntakeRecord({"not a date", "a2", "x", "1"}).size();
    EXPECT_EQ(a3.ref, (RecordRef{"shop", 1, static_cast<int64_t>(third)}));
    EXPECT_EQ(a3.raw, FormatIntakeRecord({"01-03-27", "a3", "x", "1"}));
    EXPECT_EQ(a3.key.intake_date, (FormDate{2027, 1, 3}));
    // A request for another branch succeeds with no rows; Find would report a failure.
    EXPECT_EQ(Find(source, [] { SearchRequest r; r.branch = "elsewhere"; return r; }()).rows.size(), 0u);
}

TEST_F(LogSourceTest, PagesByTheCursorGiveEveryRowOnceInOrder)
{
    std::vector<Answers> records;
    // Only 28 different dates for 130 records, so each date is shared by four or five of them
    // (records 0, 28, 56, 84 and 112 have the first). A cursor that held the date alone would skip
    // or repeat rows where a page ends inside such a group.
    for (int i = 0; i < 130; ++i)
        records.push_back({"01-" + std::to_string(1 + i % 28) + "-27", "c" + std::to_string(i), "ring", "1"});
    LogSource source({Log("A.DAT", Records(records))}, "shop");
    std::string error;
    ASSERT_TRUE(source.Load(error)) << error;

    SearchRequest whole = Words("ring");
    // A limit above the 130 matches puts the whole list on one page, as the order the joined pages
    // must reproduce.
    whole.limit = 1000;
    const SearchResult everything = Find(source, whole);
    ASSERT_EQ(everything.rows.size(), 130u);

    std::vector<std::string> paged;
    SearchRequest request = Words("ring");
    size_t pages = 0;
    for (;;) {
        const SearchResult page = Find(source, request);
        ++pages;
        EXPECT_EQ(page.count, 130u) << "the count is of every match, on every page";
        for (const std::string& name : Customers(page)) paged.push_back(name);
        // The last page has no cursor. The checks below this line therefore apply only to pages
        // with another after them, which must be full.
        if (!page.next) break;
        EXPECT_EQ(page.rows.size(), kPageRows);
        // The cursor is the key of the last row shown, and `after` leaves that row out; otherwise
        // it would come again at the top of the next page.
        EXPECT_EQ(*page.next, page.rows.back().key);
        request.after = page.next;
    }
    EXPECT_EQ(pages, 3u);
    EXPECT_EQ(paged, Customers(everything));
}

TEST_F(LogSourceTest, CountIsExactUpToTheCapAndScansAgreeWithTryingEachRecord)
{
    // Enough records that a rare word is looked for by the scan of the
    // columns, not record by record.
    std::vector<Answers> records;
    // The remainders fix how often each text occurs: 10000 customers have the accented name, 30
    // items a serial number, 60 amounts the word rene, and every 97th record has a date that
    // cannot be read. Changing one means working out the expected counts again.
    for (int i = 0; i < 30000; ++i) {
        const std::string n = std::to_string(i);
        records.push_back({i % 97 == 0 ? "??" : "0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "-26",
                           i % 3 == 0 ? "Ren\x82 L\x82vesque " + n : "Ann Smith " + n,
                           i % 1000 == 7 ? "Camera SN 98.76-" + n : (i % 2 ? "Gold ring" : "TV stand"),
                           i % 500 == 0 ? "rene" : "10"});
    }
    LogSource source({Log("A.DAT", Records(records))}, "shop");
    std::string error;
    ASSERT_TRUE(source.Load(error)) << error;

    struct Case {
        const char* q;
        SearchField field;
        uint64_t expected;  // kCountCap + 1: more than the cap
    } cases[] = {
        {"ring", SearchField::Any, kCountCap + 1},
        {"9876", SearchField::Any, 33},  // 30 serial numbers, compacted; customers 9876, 19876, 29876
        {"rene", SearchField::Customer, kCountCap + 1},
        {"rene", SearchField::Item, 0},
        {"\"rene\"", SearchField::Any, 60},    // the whole amount
        {"\"Ann Smith 29997\"", SearchField::Customer, 0},  // a multiple of 3: that one is René's
        {"\"ann smith 29998\"", SearchField::Customer, 1},
        // 2999, 12999, 22999, 29990 to 29999, less the multiples of 3 (René's).
        {"smith 2999", SearchField::Customer, 9},
        {"tv", SearchField::Item, kCountCap + 1},
        {"zz", SearchField::Any, 0},
    };
    // Each query is checked twice: against the number in the table, and against a plain pass over
    // all the records with RecordMatcher. The second also checks which rows are on the page and
    // their order.
    for (const Case& c : cases) {
        SearchRequest request = Words(c.q, c.field);
        const SearchResult result = Find(source, request);
        // A count that went past the cap is turned into kCountCap + 1, the value the table uses,
        // so exact and capped counts share one comparison.
        const uint64_t shown = result.count_more ? kCountCap + 1 : result.count;
        EXPECT_EQ(shown, c.expected) << c.q;
        // Every row on the page matches, and none is missed before it.
        const RecordMatcher matcher(request);
        uint64_t matching = 0;
        std::vector<std::string> first_rows;
        // No words and a limit of all 30000 records: this returns the full list in its usual
        // order, the undated included.
        SearchRequest all_rows;
        all_rows.limit = records.size();
        for (const ResultRow& row : Find(source, all_rows).rows) {
            // Rows come back as UTF-8, while the matcher compares folded PC text, so each field is
            // converted and folded again before it is tried.
            const std::string date = *FoldToPc(row.date), customer = *FoldToPc(row.customer),
                              item = *FoldToPc(row.item), amount = *FoldToPc(row.amount);
            // Only the item has a compact form. It is what lets 9876 find a serial number written
            // 98.76-1007, where the point splits the digits.
            const std::string compact = CompactPc(item);
            if (!matcher.Matches(FoldedRecord{{date, customer, item, amount}, compact})) continue;
            // Only the first kPageRows matches are kept for comparing with the page, but the
            // counting goes on to the end for the check of the total.
            if (++matching <= kPageRows) first_rows.push_back(row.customer + "|" + row.item);
        }
        std::vector<std::string> page_rows;
        for (const ResultRow& row : result.rows) page_rows.push_back(row.customer + "|" + row.item);
        EXPECT_EQ(page_rows, first_rows) << c.q;
        // The true number is cut to the same ceiling: 10000 matches for rene among the customers
        // become kCountCap + 1, while 33 for 9876 stays 33.
        EXPECT_EQ(std::min<uint64_t>(matching, kCountCap + 1), shown) << c.q;
    }
}

TEST_F(LogSourceTest, DatesSelectTheirDaysAndLeaveUndatedOut)
{
    LogSource source({Log("A.DAT", Records({{"12-31-26", "last year", "x", "1"},
                                            {"01-01-27", "first", "x", "1"},
                                            {"1/1/2027", "first again", "x", "1"},
                                            {"01-02-27", "second", "x", "1"},
                                            {"", "undated", "x", "1"}}))},
                     "shop");
    std::string error;
    ASSERT_TRUE(source.Load(error)) << error;
    SearchRequest day;
    // Both ends are inclusive, so the same day at each end selects that one day. 1/1/2027 and
    // 01-01-27 are the same day, and the later in the log comes first.
    day.from = day.to = FormDate{2027, 1, 1};
    EXPECT_EQ(Customers(Find(source, day)), (std::vector<std::string>{"first again", "first"}));
    // With no `from` the range is open to the past, yet the undated record stays out: it has no
    // day to compare.
    SearchRequest until;
    until.to = FormDate{2027, 1, 1};
    EXPECT_EQ(Customers(Find(source, until)), (std::vector<std::string>{"first again", "first", "last year"}));
    // Open at the other end, and the undated record is again left out.
    SearchRequest since;
    since.from = FormDate{2027, 1, 2};
    EXPECT_EQ(Customers(Find(source, since)), (std::vector<std::string>{"second"}));
}

TEST_F(LogSourceTest, CustomerIsTheFoldedNameWithCountsAndSimilarNames)
{
    LogSource source({Log("A.DAT", Records({{"01-01-27", "J\x81rgen M\x81ller", "ring", "1"},
                                            {"01-02-27", "JURGEN MULLER", "watch", "1"},
                                            {"01-03-27", "Jurgen Mullers", "tv", "1"},
                                            {"01-04-27", "Jurgen", "tv", "1"},
                                            {"01-05-27", "Ann Other", "tv", "1"}}))},
                     "shop");
    std::string error;
    ASSERT_TRUE(source.Load(error)) << error;
    CustomerRequest request;
    // The name is asked for in UTF-8 and small letters, while the log has it once with PC accents
    // and once in plain capitals. Folding brings all three to jurgen muller.
    request.name = "j\xC3\xBCrgen m\xC3\xBCller";
    CustomerResult result;
    ASSERT_TRUE(source.FindCustomer(request, result, error)) << error;
    ASSERT_EQ(result.rows.size(), 2u);
    // Rows show the name as it was written, not folded, newest first.
    EXPECT_EQ(result.rows[0].customer, "JURGEN MULLER");
    EXPECT_EQ(result.rows[1].customer, "J\xC3\xBCrgen M\xC3\xBCller");
    ASSERT_EQ(result.branches.size(), 1u);
    EXPECT_EQ(result.branches[0].records, 2u);
    // Similar names are given folded. jurgen mullers stands before jurgen although jurgen has the
    // newer record, so this list is not in date order. Ann Other is near enough to neither and is
    // left out.
    EXPECT_EQ(result.similar, (std::vector<std::string>{"jurgen mullers", "jurgen"}));
}

TEST_F(LogSourceTest, RecordPageHasItsLineAndNeighboursInLogOrder)
{
    // By date, newest first, the order would be three, one, four, two. The neighbours of two would
    // then differ from those in the log, so the test can tell the two orders apart.
    const std::string path = Log("A.DAT", Records({{"01-05-27", "one", "x", "1"}}) + "not a record\r\n" +
                                              Records({{"01-01-27", "two", "x", "1"},
                                                       {"01-09-27", "three", "x", "1"},
                                                       {"01-02-27", "four", "x", "1"}}));
    LogSource source({path}, "shop");
    std::string error;
    ASSERT_TRUE(source.Load(error)) << error;
    const SearchResult all = Find(source, SearchRequest());
    const auto two = std::find_if(all.rows.begin(), all.rows.end(), [](const ResultRow& r) { return r.customer == "two"; });
    ASSERT_NE(two, all.rows.end());
    RecordPage page;
    bool found = false;
    ASSERT_TRUE(source.ReadRecord(two->ref, 1, page, found, error)) << error;
    ASSERT_TRUE(found);
    EXPECT_EQ(page.line, 3u) << "the line that is not a record counts as a line";
    EXPECT_EQ(page.log_name, path);
    // One neighbour was asked for on each side. The line between one and two is passed over, as it
    // is no record.
    ASSERT_EQ(page.before.size(), 1u);
    EXPECT_EQ(page.before[0].customer, "one");
    ASSERT_EQ(page.after.size(), 1u);
    EXPECT_EQ(page.after[0].customer, "three");
    RecordRef nowhere = two->ref;
    // One byte past the start of a record is not the start of any. ReadRecord still returns true,
    // since nothing failed, and must set `found` back to false from the call before.
    nowhere.offset += 1;
    ASSERT_TRUE(source.ReadRecord(nowhere, 1, page, found, error));
    EXPECT_FALSE(found);
}

TEST_F(LogSourceTest, AppendedRecordsAreSeenOnTheNextRefreshOnceWhole)
{
    const std::string path = Log("A.DAT", Records({{"01-01-27", "old", "x", "1"}}));
    LogSource source({path}, "shop");
    std::string error;
    ASSERT_TRUE(source.Load(error)) << error;
    const std::string next = FormatIntakeRecord({"01-02-27", "new", "x", "1"});
    // The refresh has to succeed and leave the cut record alone. It must also not count those ten
    // bytes as read, or the record could not be put together once the rest arrives.
    Append(path, next.substr(0, 10));  // a record being written, cut short for now
    ASSERT_TRUE(source.Refresh(error)) << error;
    EXPECT_EQ(Customers(Find(source, SearchRequest())), (std::vector<std::string>{"old"}));
    Append(path, next.substr(10));
    {
        // While an append holds the lock, the refresh waits for it.
        testing::LockHolder append(path, testing::LockRequest{F_OFD_SETLK, F_WRLCK});
        // An OFD lock belongs to the open file and not to the process, so it can hold up a refresh
        // in this same process. Ordinary fcntl locks of one process do not conflict with each
        // other.
        ASSERT_TRUE(append.held());
        // Zero means that the thread has not started yet.
        std::atomic<pid_t> thread{0};
        // The thread writes to the test's own `error`, so the test leaves that string alone until
        // the join.
        std::thread refresh([&] {
            thread = gettid();
            EXPECT_TRUE(source.Refresh(error)) << error;
        });
        // The lock is kept until the thread is seen waiting for it. Released sooner, it might be
        // gone before the refresh asked, and the test would pass without any wait.
        EXPECT_TRUE(testing::WaitUntil([&] { return thread != 0 && testing::WaitsForAFileLock(thread); }));
        // Must come before the join: the thread cannot end while the lock is held.
        append.Release();
        refresh.join();
    }
    EXPECT_EQ(Customers(Find(source, SearchRequest())), (std::vector<std::string>{"new", "old"}));
    // Two and not three: the part seen by the first refresh did not become a record of its own.
    EXPECT_EQ(source.records(), 2u);
}

}  // namespace
}  // namespace talvorin
