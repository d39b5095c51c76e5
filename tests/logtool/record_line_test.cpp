// Record lines split into answers, the masks of a line's bytes, and answers
// written through the UTF-8 lookup: the fast paths against plain definitions
// (the record's own definition for the split),
// over lines made to put separators on every side of the 64-byte windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reading/byte_masks.h"
#include "forms/pc_utf8.h"
#include "reading/record_line.h"
#include "reading/record_run.h"
#include "support/log_lines.h"
#include "support/pty_harness.h"

namespace talvorin {
namespace {

// The separators `","` of `inner`, taken from the left, none overlapping the one before.
size_t CountSeparators(const std::string& inner)
{
    size_t count = 0;
    // Stepping three bytes past each match is what keeps separators from overlapping: in `",","`
    // the match at 0 moves the search to 3, so the second `","` at 2 is not counted and the answer
    // is 1.
    for (size_t at = inner.find("\",\""); at != std::string::npos; at = inner.find("\",\"", at + 3)) ++count;
    return count;
}

// Lines that begin and end with a quote, of quotes, commas and letters, some
// past two windows; `width` letters between the marks set where separators fall.
std::vector<std::string> MadeLines()
{
    // A fixed seed gives the same lines on every run, so a failing line comes back when the test
    // is run again.
    std::mt19937 random(7);
    // Quotes and commas stand twice, so four of seven draws are bytes a separator is made of. The
    // last two bytes lie outside 0x20 to 0x7E, one above and one below, for the check of
    // answers_not_plain.
    const std::string alphabet = "\"\",,a\x82\x01";
    std::vector<std::string> lines;
    for (int n = 0; n < 4000; ++n) {
        std::string inner;
        const size_t length = random() % 200;
        while (inner.size() < length) {
            // One step in four adds a whole separator, since single draws would seldom spell one.
            // It may overshoot `length` by two bytes, which does no harm.
            if (random() % 4 == 0) {
                inner += "\",\"";
            } else {
                inner += alphabet[random() % alphabet.size()];
            }
        }
        lines.push_back("\"" + inner + "\"");
    }
    // Four answers with separators at and around the window edges (62 and 64).
    for (size_t first = 55; first < 70; ++first) {
        // The first separator starts at byte first + 1 of the line: with first = 61 it fills bytes
        // 62 to 64 and straddles the edge. An empty second answer puts two separators side by
        // side, as at 59 to 61 and 62 to 64 with first = 58.
        for (size_t second = 0; second < 6; ++second)
            lines.push_back("\"" + std::string(first, 'x') + "\",\"" + std::string(second, 'y') + "\",\"z\",\"" +
                            std::string(first, 'w') + "\"");
    }
    return lines;
}

TEST(RecordLine, SplitsAtEachSeparatorFromTheLeft)
{
    for (const std::string& line : MadeLines()) {
        SCOPED_TRACE(line);
        RecordSplit split;
        const LineFault fault = SplitRecord(line, split);
        // The outer quotes are cut off before counting, so neither can be taken as part of a
        // separator. Each made line has at least those two bytes, so size() - 2 cannot wrap.
        const std::string inner = line.substr(1, line.size() - 2);
        const size_t separators = CountSeparators(inner);
        // The count must be right for a faulty line too: five separators must give 6 fields along
        // with FieldCount.
        EXPECT_EQ(split.fields, separators + 1);
        if (separators != 3) {
            EXPECT_EQ(fault, LineFault::FieldCount);
            continue;
        }
        ASSERT_EQ(fault, LineFault::None);
        // The answers and their separators give the line back.
        std::string joined;
        for (size_t i = 0; i < 4; ++i) {
            joined += std::string(i == 0 ? "\"" : "\",\"") + std::string(split.answers[i]);
            const bool quote = split.answers[i].find('"') != std::string_view::npos;
            const bool comma = split.answers[i].find(',') != std::string_view::npos;
            // Bit i stands for answer i, so quotes in answers 0 and 2 alone must give 5. Comparing
            // for equality catches a bit set without cause as well as one left out.
            EXPECT_EQ((split.answers_with_quotes >> i & 1) != 0, quote) << "answer " << i;
            EXPECT_EQ((split.answers_with_commas >> i & 1) != 0, comma) << "answer " << i;
            // The test holds whether char is signed or not: 0x82 is either negative, so below
            // 0x20, or 130, so above 0x7E.
            const bool odd = std::any_of(split.answers[i].begin(), split.answers[i].end(),
                                         [](char c) { return c < 0x20 || c > 0x7E; });
            EXPECT_EQ((split.answers_not_plain >> i & 1) != 0, odd) << "answer " << i;
        }
        EXPECT_EQ(joined + "\"", line);
    }
}

// The fast split reads each line as the record's definition reads it.
TEST(RecordLine, SplitsAsTheDefinition)
{
    std::vector<std::string> lines = MadeLines();
    // The made lines all begin and end with a quote, so these bodies bring in the faults they
    // cannot show: an empty line, a lone quote and a missing opening or closing quote.
    for (const char* body : {"", "\"", "\"\"", "x\"", "\"a\",\"b\",\"c\",\"d"}) lines.emplace_back(body);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        RecordSplit split;
        RecordAnswers answers;
        size_t fields = 0;
        const LineFault fault = SplitRecordBody(line, answers, fields);
        ASSERT_EQ(SplitRecord(line, split), fault);
        EXPECT_EQ(split.fields, fields);
        // The answers are compared only for a whole record; for a faulty line the fault and the
        // field count are all the two readings must share.
        if (fault == LineFault::None) {
            EXPECT_EQ(split.answers, answers);
        }
    }
}

// Taken up piece by piece, a line reads as SplitRecord reads it whole, after every byte.
TEST(RecordLine, ShapeTakenUpAsItComesIsTheSplitsReading)
{
    std::mt19937 random(17);
    for (const std::string& line : MadeLines()) {
        // The second form opens with a comma, so no prefix of it is a record. The third goes on
        // after a closing quote, so a shape that was whole must be judged anew, and its final
        // quote closes the line instead of ending a separator.
        for (const std::string& taken : {line, "," + line, line + "\",\""}) {
            RecordShape shape;
            for (size_t at = 0; at < taken.size();) {
                // Pieces of one to five bytes often cut a three-byte separator in two, so the
                // shape has to carry what it has seen from one Add to the next.
                const size_t piece = 1 + random() % 5;
                shape.Add(std::string_view(taken).substr(at, piece));
                at += piece;
                // substr clamps at the end of the text, so `at` may run past it on the last piece.
                // The prefix holds at least one byte, which back() needs.
                const std::string_view so_far = std::string_view(taken).substr(0, at);
                RecordSplit split;
                ASSERT_EQ(shape.IsWholeRecord(), SplitRecord(so_far, split) == LineFault::None) << so_far;
                EXPECT_EQ(shape.last(), so_far.back());
            }
        }
    }
}

TEST(RecordLine, LinesThatAreNoRecord)
{
    struct Case {
        std::string body;
        LineFault fault;
        size_t fields;
    };
    // The outer quotes are judged before fields are counted, so a line lacking either reports 0
    // fields even with separators in it. A lone quote cannot serve as both, while two quotes hold
    // one empty field.
    const Case cases[] = {
        {"", LineFault::Empty, 0},
        {"a\",\"b\",\"c\",\"d\"", LineFault::NoOpeningQuote, 0},
        {"\"", LineFault::NoClosingQuote, 0},
        {"\"a\",\"b\",\"c\",\"d", LineFault::NoClosingQuote, 0},
        {"\"\"", LineFault::FieldCount, 1},
        {"\"a\",\"b\",\"c\"", LineFault::FieldCount, 3},
        {"\"a\",\"b\",\"c\",\"d\",\"e\"", LineFault::FieldCount, 5},
        {"\"\",\"\",\"\",\"\"", LineFault::None, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        RecordSplit split;
        EXPECT_EQ(SplitRecord(c.body, split), c.fault);
        EXPECT_EQ(split.fields, c.fields);
    }
}

TEST(RecordLine, ScanFindsTheLineEnd)
{
    struct Case {
        const char* name;
        std::string window;
        bool final;
        size_t longest;
        ScanResult result;
        std::string body;
        LineEnd end;
    };
    const std::string record = "\"a\",\"b\",\"c\",\"d\"";
    // `longest` limits the body without its line end: the 15-byte record with CR LF passes at 15
    // and is too long at 14. A CR at the window's end may still be half of a CR LF, so it asks for
    // more unless `final` is set; then it stays in the body.
    const Case cases[] = {
        {"CR LF", record + "\r\nmore", false, 100, ScanResult::Line, record, LineEnd::CrLf},
        {"LF after a whole record", record + "\nmore", false, 100, ScanResult::Line, record, LineEnd::LfAlone},
        {"LF inside an answer", "\"a\nb\",\"b\",\"c\",\"d\"\r\n", false, 100, ScanResult::Line,
         "\"a\nb\",\"b\",\"c\",\"d\"", LineEnd::CrLf},
        {"CR without LF yet", record + "\r", false, 100, ScanResult::NeedMore, "", LineEnd::None},
        {"cut at the end of the text", record + "\r", true, 100, ScanResult::Line, record + "\r", LineEnd::None},
        {"as long as a line may be", record + "\r\n", false, record.size(), ScanResult::Line, record, LineEnd::CrLf},
        {"a byte longer", record + "\r\n", false, record.size() - 1, ScanResult::TooLong, "", LineEnd::None},
        {"too long, cut at the end", record, true, record.size() - 3, ScanResult::TooLong, "", LineEnd::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedLine line;
        size_t taken = 0;
        ASSERT_EQ(ScanLine(c.window, c.final, c.longest, line, taken), c.result);
        if (c.result != ScanResult::Line) continue;
        EXPECT_EQ(line.body, c.body);
        EXPECT_EQ(line.end, c.end);
        // `taken` includes the line end: 17 for the record with CR LF, 16 with LF alone. The cut
        // line also takes 16, its CR being part of the body.
        EXPECT_EQ(taken, c.body.size() + (c.end == LineEnd::CrLf ? 2 : c.end == LineEnd::LfAlone ? 1 : 0));
    }
}

// The records passed over 64 bytes at a time are whole records by the
// definition, one after the other from the start; and of a clean stretch
// only its last 128 bytes or so are left to the exact reading. Lines that
// nearly are records stand at every offset of the blocks.
TEST(RecordRun, TakesOnlyWholeRecords)
{
    // Entries with a NUL are given a length, as a string made from a bare pointer would stop
    // there. Some entries are whole records after all, such as the one whose last answer is a
    // comma, and a run may take those.
    const std::vector<std::string> nearly = {
        "\"a\",\"b\",\"c\"\r\n", "\"a\",\"b\",\"c\",\"d\",\"e\"\r\n", "\"a\",\"b\",\"c\",\"d\"\n",
        std::string("\"a\0\",\"b\",\"c\",\"d\"\r\n", 18), "\",\"b\",\"c\",\"d\"\r\n", "\"a\",\"b\",\"c\",\",\"\r\n",
        "\"a\",\",\",\"c\",\"d\"\r\n", "\"a\",\",\",\"b\"\r\n", "\"a\",\"b\n\",\"c\",\"d\"\r\n", "x\"a\",\"b\",\"c\",\"d\"\r\n",
        "\"a\",\"b\",\"c\",\"d\r\n", "\r\n", "\"a\",\"b\",\"c\",\"\r\n", "\"a\",\"b\",\"c\",\"d\"\"\n",
        std::string("\"a\",\"b\",\"c\",\"d\"x\0\r\n", 20), "\"x\",\"y\"\r\n", "\"\r\n", "\"a\",\"b\r\n\",\"c\",\"d\"\r\n",
    };
    std::mt19937 random(29);
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        const size_t lines = 3 + random() % 12;
        for (size_t i = 0; i < lines; ++i) {
            if (random() % 6 == 0) {
                text += nearly[random() % nearly.size()];
                continue;
            }
            std::string answers[4];
            for (std::string& answer : answers) answer = std::string(random() % 20, "a,\""[random() % 3]);
            text += FormatIntakeRecord({answers[0], answers[1], answers[2], answers[3]});
        }
        // Four answers of up to 19 bytes make bodies of up to 87, so a limit of 30 often falls
        // below a well-formed record, and the run must stop before it.
        for (const size_t longest : {size_t{30}, size_t{64 * 1024}}) {
            const testing::HeldWithSlack held(text);
            const RecordRun run = FindRecordRun(held.view(), longest);
            size_t at = 0;
            // Each record the run claims is read again by the definition, and the lengths must add
            // up to run.bytes, so the run ends just after a record. A run of none passes here; the
            // clean text below sets how far it must get.
            for (uint64_t i = 0; i < run.records; ++i) {
                const IntakeLine line = ReadIntakeLine(std::string_view(text).substr(at));
                ASSERT_EQ(line.fault, LineFault::None) << testing::Printable(text.substr(at, line.length));
                ASSERT_LE(line.body.size(), longest);
                at += line.length;
            }
            ASSERT_EQ(run.bytes, at) << testing::Printable(text);
        }
    }
    std::string clean;
    for (int n = 0; n < 200; ++n) clean += FormatIntakeRecord({std::string(n % 70, 'd'), "c", "i", std::to_string(n)});
    const RecordRun run = FindRecordRun(clean, 64 * 1024);
    EXPECT_GT(run.records, 190u);
    // Besides the 128 bytes, 80 more allow for one record cut by that point: the last one's body
    // is 75 bytes, 64 of answers and 11 of quotes and commas.
    EXPECT_GE(run.bytes + 128 + 80, clean.size());
}

TEST(ByteMasks, FastMasksAreTheBytewiseOnes)
{
    std::mt19937 random(11);
    for (int n = 0; n < 2000; ++n) {
        // Exactly as many bytes as looked at: a read past them is a sanitizer error.
        std::vector<char> bytes(random() % 65);
        // The bytes sit on both sides of the plain range's bounds, 0x1F with space and 0x7E with
        // 0x7F, and 0x80 and 0xFF would show a comparison that mistakes the sign.
        for (char& byte : bytes) byte = "\",a\n\r\x1f \x7e\x7f\x80\xff"[random() % 11];
        const LineMasks fast = FindLineMasks(bytes.data(), bytes.size());
        const LineMasks plain = FindLineMasksBytewise(bytes.data(), bytes.size());
        ASSERT_EQ(fast.quotes, plain.quotes) << bytes.size() << " bytes";
        ASSERT_EQ(fast.commas, plain.commas) << bytes.size() << " bytes";
        ASSERT_EQ(fast.line_feeds, plain.line_feeds) << bytes.size() << " bytes";
        ASSERT_EQ(fast.not_plain, plain.not_plain) << bytes.size() << " bytes";
    }
}

TEST(PcUtf8, FastCodesAreTheBytewiseOnes)
{
    Utf8Table doubled = PcUtf8Table();  // as inside a CSV field's quotes
    // The change is made in a copy, so the shared table stays as it was. With it `55" TV` is
    // written `55"" TV`.
    doubled['"'] = Utf8Code{{'"', '"'}, 2};
    std::mt19937 random(13);
    for (const Utf8Table* table : std::vector<const Utf8Table*>{&PcUtf8Table(), &doubled}) {
        for (int n = 0; n < 3000; ++n) {
            std::string text(random() % 80, ' ');
            // Two bytes in three are printable ASCII and the rest are anything, so plain stretches
            // of varied length are broken by bytes that need the table.
            for (char& c : text) c = static_cast<char>(random() % 3 == 0 ? random() % 256 : 32 + random() % 95);
            const testing::HeldWithSlack held(text);
            const std::string_view written = held.view();
            const size_t size = written.size();
            std::vector<char> fast(size * 8 + kPutSlack);
            std::vector<char> plain(size * 8 + kPutSlack);
            // Only the fast path is told of the quote and backslash, so they must not change what
            // is written. Under `doubled`, a quote copied as it stands would fail the comparison.
            char* fast_end = PutCodes(written, *table, PlainAscii{'"', '\\'}, fast.data());
            char* plain_end = PutCodesBytewise(written, *table, plain.data());
            ASSERT_EQ(std::string(fast.data(), fast_end), std::string(plain.data(), plain_end));
        }
    }
}

}  // namespace
}  // namespace talvorin
