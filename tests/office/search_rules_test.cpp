// The search rules both sources follow: the query's terms, the fold, whole
// words, serial numbers, and the same rules as the SQL pieces give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/charset.h"
#include "pages/page_params.h"
#include "search/record_match.h"
#include "search/search_rules.h"

namespace talvorin {
namespace {

TEST(SearchRules, QueryIsSplitIntoWordsAndQuotedTexts)
{
    struct Case {
        const char* query;
        std::vector<std::string> words;
        std::vector<std::string> quoted;
    } cases[] = {
        {"", {}, {}},
        {"  gold   ring ", {"gold", "ring"}, {}},
        {"\"Jos\xC3\xA9 M\xC3\xBCller\" ring", {"ring"}, {"Jos\xC3\xA9 M\xC3\xBCller"}},
        {"a\"b c\"d", {"a", "d"}, {"b c"}},
        {"\"\"", {}, {""}},
        {"\"unclosed text", {}, {"unclosed text"}},
        {"tab\tline\nend", {"tab", "line", "end"}, {}},
    };
    for (const Case& c : cases) {
        const QueryTerms terms = ParseQuery(c.query);
        EXPECT_EQ(terms.words, c.words) << c.query;
        EXPECT_EQ(terms.quoted, c.quoted) << c.query;
    }
}

TEST(SearchRules, FoldTakesCaseAndAccentsOutOverThePcSet)
{
    const std::array<uint8_t, 256>& fold = PcFoldTable();
    struct Case {
        uint8_t code;
        uint8_t folded;
    } cases[] = {
        {'E', 'e'}, {'e', 'e'}, {0x82, 'e'} /* é */, {0x90, 'e'} /* É */, {0x8A, 'e'} /* è */,
        {0x80, 'c'} /* Ç */, {0xA5, 'n'} /* Ñ */, {0x99, 'o'} /* Ö */, {0x92, 0x91} /* Æ to æ */,
        {0xE1, 0xE1} /* ß stays */, {0x9C, 0x9C} /* £ stays */, {0x01, 0x01}, {'-', '-'}, {'7', '7'},
    };
    for (const Case& c : cases) EXPECT_EQ(fold[c.code], c.folded) << "code " << int(c.code);
    // One code to one code, and a fold folds to itself.
    for (int code = 0; code < 256; ++code) EXPECT_EQ(fold[fold[code]], fold[code]) << code;
    EXPECT_EQ(FoldToPc("\xC3\x89T\xC3\xA9"), std::optional<std::string>("ete"));
    EXPECT_EQ(FoldToPc("\xE2\x82\xAC"), std::nullopt) << "the euro sign is not in the set";
    EXPECT_EQ(FoldUtf8("M\xC3\x9CLLER \xE2\x82\xAC"), "muller \xE2\x82\xAC");
}

TEST(SearchRules, SqlTranslateFoldsAsTheTableDoes)
{
    // translate() maps the n-th character of `from` to the n-th of `to`: the
    // same fold for every character of the set.
    const SqlTranslate pair = FoldTranslate();
    std::u32string from, to;
    ASSERT_TRUE(DecodeUtf8(pair.from, from));
    ASSERT_TRUE(DecodeUtf8(pair.to, to));
    ASSERT_EQ(from.size(), to.size());
    for (size_t i = 0; i < from.size(); ++i) {
        const int code = PcCodeOf(from[i]);
        ASSERT_GT(code, 0);
        EXPECT_EQ(PcCodeOf(to[i]), PcFoldTable()[static_cast<size_t>(code)]);
    }
    const SqlTranslate compact = CompactTranslate();
    EXPECT_EQ(compact.to, pair.to);
    EXPECT_EQ(compact.from, pair.from + " -./");
}

TEST(SearchRules, WholeWordPatternEscapesAndBoundsTheWord)
{
    EXPECT_EQ(WholeWordPattern("tv"), "(^|[^0-9a-z\xC3\xA6\xC3\x9F])tv($|[^0-9a-z\xC3\xA6\xC3\x9F])");
    EXPECT_EQ(WholeWordPattern("a."), "(^|[^0-9a-z\xC3\xA6\xC3\x9F])a\\.($|[^0-9a-z\xC3\xA6\xC3\x9F])");
    EXPECT_EQ(WholeWordPattern("(*"), "(^|[^0-9a-z\xC3\xA6\xC3\x9F])\\(\\*($|[^0-9a-z\xC3\xA6\xC3\x9F])");
}

// One record's answers (date, customer, item, amount) in UTF-8 as a page shows them.
struct Record {
    const char* date;
    const char* customer;
    const char* item;
    const char* amount;
};

bool Matches(const SearchRequest& request, const Record& record)
{
    std::array<std::string, 4> folded;
    const char* answers[] = {record.date, record.customer, record.item, record.amount};
    for (size_t i = 0; i < 4; ++i) folded[i] = *FoldToPc(answers[i]);
    const std::string compact = CompactPc(folded[kItem]);
    FoldedRecord view{{folded[0], folded[1], folded[2], folded[3]}, compact};
    return RecordMatcher(request).Matches(view);
}

SearchRequest Query(const char* q, SearchField field = SearchField::Any)
{
    SearchRequest request;
    QueryTerms terms = ParseQuery(q);
    request.words = terms.words;
    request.quoted = terms.quoted;
    request.field = field;
    return request;
}

TEST(SearchRules, WordsMatchAsTheRulesSay)
{
    const Record jose{"01-03-27", "Jos\xC3\xA9 M\xC3\xBCller", "Gold ring SN 12-34/5", "\xC2\xA3" "150"};
    const Record tv{"01-04-27", "Al Li", "55\" TV stand", "75"};
    struct Case {
        const char* query;
        SearchField field;
        const Record* record;
        bool matches;
    } cases[] = {
        {"jose", SearchField::Any, &jose, true},       // é folded
        {"J\xC3\x89SE", SearchField::Any, &jose, false},  // É is e, not o
        {"JOS\xC3\x89", SearchField::Any, &jose, true},
        {"muller gold", SearchField::Any, &jose, true},  // AND over answers
        {"muller silver", SearchField::Any, &jose, false},
        {"ull", SearchField::Any, &jose, true},          // 3 characters: anywhere
        {"ol", SearchField::Any, &jose, false},           // 2: whole words only
        {"sn", SearchField::Any, &jose, true},
        {"12345", SearchField::Any, &jose, true},        // serial number with its gaps out
        {"12345", SearchField::Customer, &jose, false},  // only the item
        {"12-34", SearchField::Item, &jose, true},
        {"345", SearchField::Item, &jose, true},
        {"1234/5", SearchField::Any, &jose, true},
        {"gold", SearchField::Customer, &jose, false},
        {"gold", SearchField::Item, &jose, true},
        {"\xC2\xA3" "150", SearchField::Any, &jose, true},  // the amount is an answer too
        {"01-03", SearchField::Any, &jose, true},
        {"\"jose muller\"", SearchField::Customer, &jose, true},  // whole answer, folded
        {"\"jose mull\"", SearchField::Customer, &jose, false},
        {"\"gold ring\"", SearchField::Any, &jose, false},
        {"tv", SearchField::Any, &tv, true},  // whole word beside a quote
        {"al", SearchField::Any, &tv, true},
        {"li", SearchField::Item, &tv, false},
        {"st", SearchField::Any, &tv, false},
        {"55", SearchField::Any, &tv, true},
        {"\xE2\x82\xAC" "5", SearchField::Any, &tv, false},  // outside the set: nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(Query(c.query, c.field), *c.record), c.matches) << c.query << " in " << FieldName(c.field);
}

TEST(SearchRules, NamesAreAlikeByTheirTrigrams)
{
    EXPECT_DOUBLE_EQ(NameLikeness("M\xC3\xBCller", "MULLER"), 1.0);
    EXPECT_DOUBLE_EQ(NameLikeness("abc", "xyz"), 0.0);
    // "john": "  j"," jo","joh","ohn","hn "; "jon": "  j"," jo","jon","on ": 2 shared of 7.
    EXPECT_DOUBLE_EQ(NameLikeness("John", "Jon"), 2.0 / 7.0);
    EXPECT_GT(NameLikeness("John Smith", "Jon Smith"), kLeastLikeness);
    EXPECT_LT(NameLikeness("John Smith", "Ann Jones"), kLeastLikeness);
    EXPECT_EQ(NameTrigrams("a-b"), NameTrigrams("a b")) << "words split at any other character";
}

}  // namespace
}  // namespace talvorin
