// The chain's database as the back office's source, against the shop's logs
// as the other: the same logs read directly and pushed by the real
// talvorin-log push give the same rows, in the same order, pages and counts,
// for every kind of search, customer, record page and branch list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "log/intake_log.h"
#include "../logtool/logtool_support.h"
#include "search/search_rules.h"
#include "sources/database_sessions.h"
#include "sources/database_source.h"
#include "sources/log_source.h"

namespace talvorin::testing {
namespace {

const std::vector<std::string> kDates = {"03-05-24", "3/5/2024", "03-06-24", "12-31-23", "", "??", "02-30-24",
                                         "01-01-24", "3.5.24", "07-04-99"};
const std::vector<std::string> kCustomers = {
    "Ren\x82 L\x82vesque", "RENE LEVESQUE", "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>",
    "O'Brien", "Smith, John", "John Smith", "\x92sa Stra\xe1" "e", "Jo", "Al Li", "\x01\x02 Smiley",
    "100% Gold_Dealer", "", "J\x81rgen M\x81ller", "Jurgen Muller", "Jon Smith", "John Smyth", "Rene Levesq",
    "\x92sa Strasse",
    // More than ten names much like John Smith, one of them holding more than ASCII.
    "John Smithe", "Johns Smith", "John Smiths", "Johnn Smith", "John Ssmith", "Jjohn Smith", "John Smith Jr",
    "Smith John", "John Smit", "Jon Smithe", "John Smith \x91"};
const std::vector<std::string> kItems = {"Gold ring", "Watch SN 12-34/5", "55\" TV", "Drill #1234.567", "",
                                         "a_b c%d", "Ring ring", "tv stand", "\x9c" "coin", "S/N 98.76.54 camera"};
const std::vector<std::string> kAmounts = {"75", "\x9c" "12", "", "1,200", "5"};

// 6,000 records (past the count's cap, and past the records the database
// source walks before it turns to its indexes), with many of a date, so that
// the log order decides; the first 60, undated and so last in the order, hold
// a customer and an item found nowhere else. A line that is not a record,
// left out, puts each record after it on a line past its number.
constexpr size_t kManyRecords = 6000;

std::string ManyRecords()
{
    std::string records;
    for (size_t i = 0; i < 60; ++i)
        records += FormatIntakeRecord({"", "Zebedee Rare", "Theodolite " + std::to_string(i), kAmounts[i % kAmounts.size()]});
    records += "not a record\r\n";
    for (size_t i = 60; i < kManyRecords; ++i)
        records += FormatIntakeRecord({kDates[i % kDates.size()], kCustomers[i * 7 % kCustomers.size()],
                                       kItems[i * 3 % kItems.size()], kAmounts[i % kAmounts.size()]});
    return records;
}

std::string Hex(const std::string& bytes) { return ToHex(bytes); }

std::string Describe(const ResultRow& row)
{
    std::string date = row.key.intake_date ? std::to_string(row.key.intake_date->year) + "-" +
                                                 std::to_string(row.key.intake_date->month) + "-" +
                                                 std::to_string(row.key.intake_date->day)
                                           : "undated";
    return row.ref.branch + " " + std::to_string(row.ref.log) + ":" + std::to_string(row.ref.offset) + " key " + date +
           " " + std::to_string(row.key.log) + ":" + std::to_string(row.key.offset) + " [" + row.date + "|" +
           row.customer + "|" + row.item + "|" + row.amount + "] " + Hex(row.raw);
}

std::vector<std::string> Describe(const std::vector<ResultRow>& rows)
{
    std::vector<std::string> out;
    for (const ResultRow& row : rows) out.push_back(Describe(row));
    return out;
}

// Every page of a search, each told by its rows, its count and whether a next one follows.
std::vector<std::string> AllPages(RecordSource& source, SearchRequest request)
{
    std::vector<std::string> pages;
    for (int page = 0; page < 2000; ++page) {
        SearchResult result;
        std::string error;
        if (!source.Search(request, result, error)) {
            ADD_FAILURE() << error;
            return pages;
        }
        pages.push_back("page " + std::to_string(page) + ": count " + std::to_string(result.count) +
                        (result.count_more ? "+" : "") + (result.next ? ", more" : ", last"));
        for (const std::string& row : Describe(result.rows)) pages.push_back(row);
        if (!result.next) return pages;
        request.after = result.next;
    }
    ADD_FAILURE() << "no last page";
    return pages;
}

class SameAnswers : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        if (HasFatalFailure()) return;
        // The first log by the real program, pushed before the office's schema;
        // the second after it, so that the push's trigger keeps the names.
        IntakeFolder counter;
        const std::string first = WriteLogWithTheProgram(counter, AwkwardEntries());
        ASSERT_FALSE(first.empty());
        PushRecords(logs_.path(), "TALVORIN.DAT", first, "shop");
        MakeOfficeSchema();
        PushRecords(logs_.path(), "OLD.DAT", ManyRecords(), "shop", {"--skip-bad"});

        sessions_ = std::make_unique<DatabaseSessions>(OfficeLogin(), 2);
        std::string error;
        ASSERT_TRUE(sessions_->Open(error)) << error;
        database_ = std::make_unique<DatabaseSource>(*sessions_);
        log_ = std::make_unique<LogSource>(std::vector<std::string>{logs_.File("TALVORIN.DAT"), logs_.File("OLD.DAT")},
                                           "shop");
        ASSERT_TRUE(log_->Load(error)) << error;
    }

    TempDir logs_;
    std::unique_ptr<DatabaseSessions> sessions_;
    std::unique_ptr<DatabaseSource> database_;
    std::unique_ptr<LogSource> log_;
};

struct SearchCase {
    const char* query;
    SearchField field = SearchField::Any;
    const char* branch = "";
    std::optional<FormDate> from = std::nullopt;
    std::optional<FormDate> to = std::nullopt;
    size_t limit = kPageRows;
};

TEST_F(SameAnswers, Searches)
{
    const FormDate march5{2024, 3, 5};
    const SearchCase cases[] = {
        {""},                                  // every record, past the cap
        {"", SearchField::Any, "", std::nullopt, std::nullopt, 7},  // small pages through ties of one date
        {"ring"},                              // anywhere in a word, any answer
        {"RING gold"},                         // AND, case
        {"lévesque"},                          // accents folded both ways
        {"LEVESQUE", SearchField::Customer},
        {"müller"},
        {"\xc3\x86SA"},                        // Æ folds to æ
        {"straße"},
        {"tv"},                                // a short word only as a whole word
        {"jo"},
        {"al li"},
        {"5"},                                 // a digit alone: whole word, no serial
        {"12345"},                             // a serial without its separators
        {"12-34/5", SearchField::Item},
        {"987654"},
        {"1234567", SearchField::Customer},    // the customer field holds no serials
        {"\"gold ring\""},                     // a whole answer
        {"\"ring\""},
        {"\"\"", SearchField::Item},           // an empty answer
        {"\"rene levesque\"", SearchField::Customer},
        {"<script>"},                          // hostile text is only text
        {"onerror=alert(1)>"},
        {"100%"},                              // LIKE's wildcards as themselves
        {"a_b"},
        {"c%d"},
        {"_"},
        {"\xe2\x98\xba\xe2\x98\xbb"},          // the glyphs of codes 1 and 2
        {"£"},
        {"€"},                                 // not in the character set: nothing
        {"smith", SearchField::Item},
        {"ring", SearchField::Any, "shop"},
        {"ring", SearchField::Any, "elsewhere"},
        {"", SearchField::Any, "", march5, march5},  // one day, in its three spellings
        {"ring", SearchField::Any, "shop", FormDate{2024, 1, 1}, FormDate{2024, 3, 6}},
        {"", SearchField::Any, "", FormDate{2024, 3, 6}, std::nullopt},
        {"", SearchField::Any, "", std::nullopt, FormDate{1999, 12, 31}},
        {"o'brien 75"},
        {"nobody-has-this"},
        {"zebedee"},                           // only in records far down the order
        {"theodolite 7"},
        {"\"zebedee rare\"", SearchField::Customer},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(std::string("query <") + c.query + "> field " + std::to_string(static_cast<int>(c.field)) +
                     " branch <" + c.branch + ">");
        const QueryTerms terms = ParseQuery(c.query);
        SearchRequest request;
        request.words = terms.words;
        request.quoted = terms.quoted;
        request.field = c.field;
        request.branch = c.branch;
        request.from = c.from;
        request.to = c.to;
        request.limit = c.limit;
        const std::vector<std::string> from_logs = AllPages(*log_, request);
        EXPECT_EQ(AllPages(*database_, request), from_logs);
        request.count = false;
        EXPECT_EQ(AllPages(*database_, request).size(), from_logs.size());
    }
}

// Every record in one page, as an export asks.
SearchResult EveryRecord(RecordSource& source)
{
    SearchRequest request;
    request.limit = 100000;
    request.count = false;
    SearchResult result;
    std::string error;
    EXPECT_TRUE(source.Search(request, result, error)) << error;
    return result;
}

// A query whose rows are the whole export: every record, as the logs hold them.
TEST_F(SameAnswers, EveryRecordOnce)
{
    const SearchResult result = EveryRecord(*database_);
    EXPECT_EQ(result.rows.size(), AwkwardEntries().size() + kManyRecords);
    EXPECT_FALSE(result.next);
}

TEST_F(SameAnswers, Customers)
{
    for (const char* name : {"Ren\xc3\xa9 L\xc3\xa9vesque", "rene levesque", "<script>alert(1)</script>", "John Smith",
                             "jurgen muller", "Nobody At All", "", "Smith", "\xc3\xa6sa stra\xc3\x9f" "e", "Jon Smyth"}) {
        SCOPED_TRACE(std::string("customer <") + name + ">");
        CustomerRequest request;
        request.name = name;
        request.limit = 20;
        for (int page = 0; page < 100; ++page) {
            CustomerResult from_log, from_database;
            std::string error;
            ASSERT_TRUE(log_->FindCustomer(request, from_log, error)) << error;
            ASSERT_TRUE(database_->FindCustomer(request, from_database, error)) << error;
            EXPECT_EQ(Describe(from_database.rows), Describe(from_log.rows));
            EXPECT_EQ(from_database.next, from_log.next);
            ASSERT_EQ(from_database.branches.size(), from_log.branches.size());
            for (size_t i = 0; i < from_log.branches.size(); ++i) {
                EXPECT_EQ(from_database.branches[i].branch, from_log.branches[i].branch);
                EXPECT_EQ(from_database.branches[i].records, from_log.branches[i].records);
            }
            EXPECT_EQ(from_database.similar, from_log.similar);
            if (!from_log.next) break;
            request.after = from_log.next;
        }
    }
}

TEST_F(SameAnswers, RecordPages)
{
    const SearchResult all = EveryRecord(*log_);
    ASSERT_FALSE(all.rows.empty());
    std::string error;
    std::vector<RecordRef> refs;
    for (size_t i = 0; i < all.rows.size(); i += 397) refs.push_back(all.rows[i].ref);
    refs.push_back(all.rows.back().ref);
    RecordRef first_of_old = all.rows.front().ref;
    first_of_old.log = 2;
    first_of_old.offset = 0;
    refs.push_back(first_of_old);
    refs.push_back({"shop", 1, 1});          // inside a record
    refs.push_back({"elsewhere", 1, 0});     // another branch's
    refs.push_back({"shop", 3, 0});          // no such log
    for (const RecordRef& ref : refs) {
        SCOPED_TRACE(ref.branch + " " + std::to_string(ref.log) + ":" + std::to_string(ref.offset));
        RecordPage from_log, from_database;
        bool found_in_log = false, found_in_database = false;
        ASSERT_TRUE(log_->ReadRecord(ref, 3, from_log, found_in_log, error)) << error;
        ASSERT_TRUE(database_->ReadRecord(ref, 3, from_database, found_in_database, error)) << error;
        ASSERT_EQ(found_in_database, found_in_log);
        if (!found_in_log) continue;
        EXPECT_EQ(Describe(from_database.record), Describe(from_log.record));
        EXPECT_EQ(Describe(from_database.before), Describe(from_log.before));
        EXPECT_EQ(Describe(from_database.after), Describe(from_log.after));
        EXPECT_EQ(from_database.log_name, from_log.log_name);
        EXPECT_TRUE(from_log.line.has_value());
        EXPECT_EQ(from_database.line, from_log.line);
    }
}

TEST_F(SameAnswers, Branches)
{
    std::vector<BranchState> from_log, from_database;
    std::string error;
    ASSERT_TRUE(log_->ListBranches(from_log, error)) << error;
    ASSERT_TRUE(database_->ListBranches(from_database, error)) << error;
    ASSERT_EQ(from_database.size(), 1U);
    ASSERT_EQ(from_log.size(), 1U);
    EXPECT_EQ(from_database[0].name, from_log[0].name);
    EXPECT_EQ(from_database[0].records, from_log[0].records);
    EXPECT_TRUE(from_database[0].pushed);
    ASSERT_TRUE(from_database[0].brought_in);
    EXPECT_EQ(std::to_string(*from_database[0].brought_in),
              sql().Value("SELECT extract(epoch FROM max(last_pushed))::bigint FROM intake_log"));
}

}  // namespace
}  // namespace talvorin::testing
