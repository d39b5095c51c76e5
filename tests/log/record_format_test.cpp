// The bytes of one intake record: how it is written, how a line reads as one,
// and the round trip of any answers the answer rules accept.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/answer_rules.h"
#include "log/intake_record.h"
#include "support/record_round_trip.h"

namespace talvorin {
namespace {

using namespace std::string_literals;

struct FormatCase {
    const char* name;
    IntakeRecord record;
    // A std::string and not a char pointer, since the BytesUnchanged row holds a NUL and has to be
    // compared beyond it.
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase; without it a failure would print the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

// The s suffix keeps the bytes after a NUL, which a plain literal would lose on conversion. "\x1A"
// stands apart from "12" because a hex escape takes in every hex digit that follows.
const FormatCase kFormatCases[] = {
    {"Example", {"12-15-92", "Customer One", "Gold ring", "75"},
     "\"12-15-92\",\"Customer One\",\"Gold ring\",\"75\"\r\n"},
    {"FourEmptyAnswers", {"", "", "", ""}, "\"\",\"\",\"\",\"\"\r\n"},
    {"CommaInsideField", {"12-15-92", "One, Customer", "Gold ring", "75"},
     "\"12-15-92\",\"One, Customer\",\"Gold ring\",\"75\"\r\n"},
    {"QuoteNotDoubled", {"1", "2", "12\" TV", "\"4"}, "\"1\",\"2\",\"12\" TV\",\"\"4\"\r\n"},
    {"BytesUnchanged", {"\0\x01"s, "\xFF\xB0\xDB", "a\r\nb", " x "}, "\"\0\x01\",\"\xFF\xB0\xDB\",\"a\r\nb\",\" x \"\r\n"s},
    {"EndMarkLeftOut", {"\x1A" "12", "Cus\x1Atomer", "\x1A\x1A", "75\x1A"}, "\"12\",\"Customer\",\"\",\"75\"\r\n"},
};

class FormatIntakeRecordTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatIntakeRecordTest, GivesTheLogBytes)
{
    EXPECT_EQ(FormatIntakeRecord(GetParam().record), GetParam().expected);
}

// These names become part of the test names, so they hold letters only, without blanks, and must
// differ from one another.
INSTANTIATE_TEST_SUITE_P(Records, FormatIntakeRecordTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FormatIntakeRecord, LongAnswersAreNeitherCutNorWrapped)
{
    const IntakeRecord record{std::string(255, 'd'), std::string(255, 'c'), std::string(255, 'i'),
                              std::string(255, 'a')};
    const std::string bytes = FormatIntakeRecord(record);
    // The 13 bytes around the answers are eight quotes, three commas and CR LF; with four answers
    // of 255 the line has 13 + 1020 = 1033.
    ASSERT_EQ(bytes.size(), 13u + 4 * 255);
    EXPECT_EQ(bytes, "\"" + record.date + "\",\"" + record.customer + "\",\"" + record.item + "\",\"" +
                         record.amount + "\"\r\n");
}

TEST(ReadIntakeLine, WhatALineIs)
{
    const struct {
        const char* name;
        std::string text;
        LineFault fault;
        // Counts the line end too: the first row is four quoted letters (12), three commas and CR
        // LF, 17 in all, and "next" stays outside.
        size_t length;
        size_t fields;
    } cases[] = {
        {"record", "\"a\",\"b\",\"c\",\"d\"\r\nnext", LineFault::None, 17, 4},
        {"four empty answers", "\"\",\"\",\"\",\"\"\r\n", LineFault::None, 13, 4},
        {"empty", "\r\n\"a\"", LineFault::Empty, 2, 0},
        {"no opening quote", "a\",\"b\",\"c\",\"d\"\r\n", LineFault::NoOpeningQuote, 16, 0},
        {"no closing quote", "\"a\",\"b\",\"c\",\"d\r\n", LineFault::NoClosingQuote, 16, 0},
        {"a lone quote", "\"\r\n", LineFault::NoClosingQuote, 3, 0},
        {"three answers", "\"a\",\"b\",\"c\"\r\n", LineFault::FieldCount, 13, 3},
        {"five answers", "\"a\",\"b\",\"c\",\"d\",\"e\"\r\n", LineFault::FieldCount, 21, 5},
        {"LF alone after a record", "\"a\",\"b\",\"c\",\"d\"\nnext\r\n", LineFault::LfAlone, 16, 4},
        {"LF inside an answer", "\"a\nb\",\"b\",\"c\",\"d\"\r\n", LineFault::None, 19, 4},
        {"LF alone ends no other line", "\"a\"\n\"b\",\"c\",\"d\"\r\n", LineFault::FieldCount, 17, 3},
        {"cut short", "\"a\",\"b\",\"c\",\"d\"\r", LineFault::CutShort, 16, 0},
        {"NUL byte", std::string("\"a\0\",\"b\",\"c\",\"d\"\r\n", 18), LineFault::NulByte, 18, 4},
        {"NUL byte in no record", std::string("\0\0\r\n", 4), LineFault::NulByte, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IntakeLine line = ReadIntakeLine(c.text);
        EXPECT_EQ(line.fault, c.fault);
        EXPECT_EQ(line.length, c.length);
        // The number of fields is left open for a line cut short, so the 0 in that row is never
        // compared.
        if (c.fault != LineFault::CutShort) {
            EXPECT_EQ(line.fields, c.fields);
        }
    }
    // Neither a comma nor a quote by itself parts two answers; it takes the three bytes quote,
    // comma, quote.
    const IntakeLine record = ReadIntakeLine("\"12-15-92\",\"One, Customer\",\"12\" TV\",\"75\"\r\n");
    EXPECT_EQ(record.answers, (RecordAnswers{"12-15-92", "One, Customer", "12\" TV", "75"}));
}

TEST(RecordAnswer, TheInvariantIsWhatTheRoundTripNeeds)
{
    // The answer made of a quote and a comma is refused because the closing quote written after it
    // completes a separator.
    const struct {
        std::string answer;
        bool record_answer;
    } cases[] = {
        {"Gold ring", true},
        {"One, Customer", true},
        {"12\" TV", true},
        {std::string(kLongestAnswer, 'x'), true},
        {"\x1a" "75", true},
        {"a\",\"b", false},  // both: it would split in two
        {"\",", false},
        {"x\"\ny", false},  // a LF after a quote would end the line early
        {"a\r\nb", false},
        {std::string("a\0", 2), false},
        {std::string(kLongestAnswer + 1, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Checked once for each row, as the invariant looks at the answer alone and not at its
        // place in the record.
        EXPECT_EQ(IsRecordAnswer(c.answer), c.record_answer);
        // Where the round trip fails, the invariant refuses the answer.
        for (size_t position = 0; position < 4; ++position) {
            // The place matters to the round trip: x, quote, LF, y as the fourth answer puts a LF
            // right after what already reads as four answers, while in an earlier place the line
            // goes on.
            IntakeRecord record{"1", "2", "3", "4"};
            Text* fields[] = {&record.date, &record.customer, &record.item, &record.amount};
            *fields[position] = c.answer;
            if (!testing::ReadsBackAsWritten(record)) {
                // Holds in one direction only: an answer may be refused and still read back, but
                // none that fails in some place may be accepted.
                EXPECT_FALSE(c.record_answer) << "as answer " << position;
            }
        }
    }
}

// Lines the answer editor can hold, of the bytes that matter to the rules and
// the record: quotes, commas, blanks, end marks, letters and codes above 127.
std::vector<std::string> EditorLines()
{
    // The fixed seed gives the same lines in each run, so a failure can be repeated.
    std::mt19937 random(23);
    // Quote and comma stand twice and so come up twice as often, each 2 times in 11.
    const std::string bytes = "\"\",, \t\x1a" "ab\x82\xff";
    std::vector<std::string> lines;
    for (int n = 0; n < 20000; ++n) {
        // Lengths run from 0 to 11, so empty lines are among them.
        std::string line(random() % 12, ' ');
        for (char& c : line) c = bytes[random() % bytes.size()];
        lines.push_back(line);
    }
    // The random lines never come near the length limit; these two reach it exactly.
    lines.push_back(std::string(kLongestAnswer, '"'));
    lines.push_back(std::string(kLongestAnswer, ','));
    return lines;
}

// Any answers the rules accept keep the invariant, and written into a record
// in any order they read back as they were.
TEST(RecordAnswer, AcceptedAnswersReadBackAsWritten)
{
    std::vector<Text> accepted;
    for (const std::string& line : EditorLines()) {
        ASSERT_TRUE(testing::IsEditorLine(line));
        const ParsedAnswer parsed = ParseTextAnswer(line);
        if (!parsed.accepted) continue;
        // Tests the parsed text, not the typed line, because the parsed text is what goes into the
        // records below.
        ASSERT_TRUE(IsRecordAnswer(parsed.text)) << '[' << line << ']';
        accepted.push_back(parsed.text);
    }
    // Keeps the test from passing on next to nothing, should the rules come to refuse nearly every
    // line.
    ASSERT_GT(accepted.size(), 1000u);
    // The window moves on by one answer, so all but the first and last three stand in each of the
    // four places. Writing i + 3 on the left avoids an unsigned subtraction that would wrap for a
    // short list.
    for (size_t i = 0; i + 3 < accepted.size(); ++i) {
        const IntakeRecord record{accepted[i], accepted[i + 1], accepted[i + 2], accepted[i + 3]};
        ASSERT_TRUE(testing::ReadsBackAsWritten(record))
            << '[' << record.date << "] [" << record.customer << "] [" << record.item << "] [" << record.amount << ']';
    }
}

}  // namespace
}  // namespace talvorin
