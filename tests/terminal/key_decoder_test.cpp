// The key decoder: escape sequences of the terminals in use, Alt, Esc by
// time, control bytes, UTF-8 onto the PC character set, and split input.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_harness.h"
#include "support/split_key_feeds.h"
#include "support/test_keys.h"

namespace talvorin {

static void PrintTo(const TerminalReply& reply, std::ostream* out)
{
    switch (reply.kind) {
    case TerminalReply::Kind::Position:
        *out << "{position " << reply.report << " of query " << reply.query << " " << reply.row << ";" << reply.column
             << "}";
        return;
    case TerminalReply::Kind::CursorStyle:
        *out << "{cursor style of query " << reply.query << " " << reply.style << "}";
        return;
    case TerminalReply::Kind::Attributes:
        *out << "{attributes of query " << reply.query << "}";
        return;
    }
}

namespace {

using ::talvorin::testing::Printable;
using namespace test_keys;

// Decodes `bytes` in one feed and then lets the Esc timeout pass.
Keys DecodeAll(KeyDecoder& decoder, const std::string& bytes)
{
    Keys keys;
    FeedKeyBytes(decoder, bytes, keys);
    FlushKeyBytes(decoder, keys);
    return keys;
}

struct DecodeCase {
    std::string bytes;
    Keys keys;
};

// Forms every terminal's decoder knows, whatever its terminfo entry says:
// both cursor modes, xterm's modifier parameter, the Linux console's F1-F5.
const std::vector<DecodeCase>& CommonCases()
{
    static const std::vector<DecodeCase> cases = {
        // arrows, normal and application cursor mode
        {"\x1b[A", {Named(KeyName::Up)}},
        {"\x1b[B", {Named(KeyName::Down)}},
        {"\x1b[C", {Named(KeyName::Right)}},
        {"\x1b[D", {Named(KeyName::Left)}},
        {"\x1bOA", {Named(KeyName::Up)}},
        {"\x1bOB", {Named(KeyName::Down)}},
        {"\x1bOC", {Named(KeyName::Right)}},
        {"\x1bOD", {Named(KeyName::Left)}},
        // Home, End, Ins, Del, PgUp, PgDn in all their forms
        {"\x1b[H", {Named(KeyName::Home)}},
        {"\x1b[F", {Named(KeyName::End)}},
        {"\x1bOH", {Named(KeyName::Home)}},
        {"\x1bOF", {Named(KeyName::End)}},
        {"\x1b[1~", {Named(KeyName::Home)}},
        {"\x1b[4~", {Named(KeyName::End)}},
        {"\x1b[7~", {Named(KeyName::Home)}},
        {"\x1b[8~", {Named(KeyName::End)}},
        {"\x1b[2~", {Named(KeyName::Insert)}},
        {"\x1b[3~", {Named(KeyName::Delete)}},
        {"\x1b[5~", {Named(KeyName::PageUp)}},
        {"\x1b[6~", {Named(KeyName::PageDown)}},
        // Ctrl and the other modifiers
        {"\x1b[1;5D", {Named(KeyName::Left, kCtrl)}},
        {"\x1b[1;5C", {Named(KeyName::Right, kCtrl)}},
        {"\x1b[1;5H", {Named(KeyName::Home, kCtrl)}},
        {"\x1b[1;5F", {Named(KeyName::End, kCtrl)}},
        {"\x1b[5;5~", {Named(KeyName::PageUp, kCtrl)}},
        {"\x1b[6;5~", {Named(KeyName::PageDown, kCtrl)}},
        {"\x1b[1;5A", {Named(KeyName::Up, kCtrl)}},
        {"\x1b[2;5~", {Named(KeyName::Insert, kCtrl)}},
        {"\x1b[3;5~", {Named(KeyName::Delete, kCtrl)}},
        {"\x1b[1;2D", {Named(KeyName::Left, kShift)}},
        {"\x1b[1;3D", {Named(KeyName::Left, kAlt)}},
        {"\x1b[1;4B", {Named(KeyName::Down, kShift | kAlt)}},
        {"\x1b[1;6C", {Named(KeyName::Right, kShift | kCtrl)}},
        {"\x1b[1;7H", {Named(KeyName::Home, kAlt | kCtrl)}},
        {"\x1b[1;8F", {Named(KeyName::End, kShift | kAlt | kCtrl)}},
        {"\x1b[1;1A", {Named(KeyName::Up)}},
        // F1 to F12
        {"\x1bOP", {F(1)}},
        {"\x1bOQ", {F(2)}},
        {"\x1bOR", {F(3)}},
        {"\x1bOS", {F(4)}},
        {"\x1b[11~", {F(1)}},
        {"\x1b[14~", {F(4)}},
        {"\x1b[15~", {F(5)}},
        {"\x1b[17~", {F(6)}},
        {"\x1b[18~", {F(7)}},
        {"\x1b[19~", {F(8)}},
        {"\x1b[20~", {F(9)}},
        {"\x1b[21~", {F(10)}},
        {"\x1b[23~", {F(11)}},
        {"\x1b[24~", {F(12)}},
        {"\x1b[[A", {F(1)}},
        {"\x1b[[B", {F(2)}},
        {"\x1b[[C", {F(3)}},
        {"\x1b[[D", {F(4)}},
        {"\x1b[[E", {F(5)}},
        // F keys with modifiers
        {"\x1b[1;2P", {F(1, kShift)}},
        {"\x1b[1;5P", {F(1, kCtrl)}},
        {"\x1b[1;3S", {F(4, kAlt)}},
        {"\x1bO2Q", {F(2, kShift)}},
        {"\x1bO1;5R", {F(3, kCtrl)}},
        {"\x1b[15;2~", {F(5, kShift)}},
        {"\x1b[17;7~", {F(6, kAlt | kCtrl)}},
        {"\x1b[21;3~", {F(10, kAlt)}},
        {"\x1b[24;5~", {F(12, kCtrl)}},
        {"\x1b[23;8~", {F(11, kShift | kAlt | kCtrl)}},
        // rxvt's modified forms, whatever the entry
        {"\x1b[7$x", {Named(KeyName::Home, kShift), Ch('x')}},
        {"\x1b[3^x", {Named(KeyName::Delete, kCtrl), Ch('x')}},
        {"\x1b[2@x", {Named(KeyName::Insert, kCtrl | kShift), Ch('x')}},
        {"\x1bOdx", {Named(KeyName::Left, kCtrl), Ch('x')}},
        {"\x1b[25~", {F(3, kShift)}},
        // Shift+Tab and the keypad
        {"\x1b[Z", {Named(KeyName::BackTab)}},
        {"\x1b[E", {Named(KeyName::KeypadCentre)}},
        {"\x1bOE", {Named(KeyName::KeypadCentre)}},
        {"\x1b[G", {Named(KeyName::KeypadCentre)}},
        {"\x1bOM", {Ch(13)}},
        {"\x1bOk\x1bOm\x1bOp\x1bOy", {Ch('+'), Ch('-'), Ch('0'), Ch('9')}},
        // Alt with a key: an ESC prefix
        {"\x1b" "a", {Alt('a')}},
        {"\x1b" "A", {Alt('A')}},
        {"\x1b" "1", {Alt('1')}},
        {"\x1b-", {Alt('-')}},
        {"\x1b=", {Alt('=')}},
        {"\x1b,", {Alt(',')}},
        {"\x1b ", {Alt(' ')}},
        {"\x1b\x7f", {Alt(8)}},
        {"\x1b\x08", {Alt(8)}},
        // single bytes
        {"\x7f", {Ch(8)}},
        {"\x08", {Ch(8)}},
        {std::string(1, '\0'), {Ch(0)}},
        {"\x03", {Ch(3)}},
        {"\r", {Ch(13)}},
        {"\n", {Ch(10)}},
        {"\t", {Ch(9)}},
        {"\x1a", {Ch(26)}},
        {"\x1d\x1c", {Ch(29), Ch(28)}},
        {"aZ9~", {Ch('a'), Ch('Z'), Ch('9'), Ch('~')}},
        // Esc alone, twice, and before a sequence
        {"\x1b", {Ch(27)}},
        {"\x1b\x1b", {Ch(27), Ch(27)}},
        {"\x1b\x1b[A", {Ch(27), Named(KeyName::Up)}},
        {"\x1b\xc3\xa9", {Ch(27), Ch(0x82)}},
        // keys in the order typed
        {"a\x1b[Ab\x1bOP\x7f\r", {Ch('a'), Named(KeyName::Up), Ch('b'), F(1), Ch(8), Ch(13)}},
        // unknown sequences are swallowed whole
        {"\x1b[200~x", {Ch('x')}},
        {"\x1b[?1;2cx", {Ch('x')}},
        {"\x1b[1;9Ax", {Ch('x')}},
        {"\x1b[1;2;3Ax", {Ch('x')}},
        {"\x1b[2Ax", {Ch('x')}},
        {"\x1b[99~x", {Ch('x')}},
        {"\x1b[Ix\x1b[Oy", {Ch('x'), Ch('y')}},
        {"\x1b[<0;10;5Mx", {Ch('x')}},
        {"\x1b[1$x", {Named(KeyName::Home, kShift), Ch('x')}},  // rxvt's Shift form ends at its $
        {"\x1b[[Zx", {Ch('x')}},
        {"\x1bO9Px", {Ch('x')}},
        {"\x1b[" + std::string(200, '1') + "Ax", {Ch('x')}},
        // a sequence broken off by a control byte or a character: that one counts
        {"\x1b[1\r", {Ch(13)}},
        {"\x1b[\x03", {Ch(3)}},
        {"\x1bO\xc3\xa9", {Ch(0x82)}},
        {"\x1b[[\x1b[B", {Named(KeyName::Down)}},
    };
    return cases;
}

class DecoderOnTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(DecoderOnTerminal, DecodesTheCommonForms)
{
    KeyDecoder decoder = MakeKeyDecoder(GetParam());
    for (const DecodeCase& c : CommonCases()) {
        EXPECT_EQ(DecodeAll(decoder, c.bytes), c.keys) << Printable(c.bytes);
        EXPECT_FALSE(KeyBytesPending(decoder)) << Printable(c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, DecoderOnTerminal,
                         ::testing::Values("xterm-256color", "xterm", "linux", "tmux-256color", "screen-256color",
                                           "no-such-terminal", ""),
                         [](const auto& test) { return talvorin::testing::TestNameOfTerm(test.param); });

class TerminfoEntry : public ::testing::TestWithParam<const char*> {};

// Every escape sequence the terminal's entry names is finished exactly at its
// end and gives its own key: no byte of a key leaks out as a character.
TEST_P(TerminfoEntry, EachSequenceIsTakenWhole)
{
    const std::vector<KeySequence> table = TerminfoKeySequences(GetParam());
    ASSERT_GE(table.size(), 20u) << "terminfo entry not read";
    KeyDecoder decoder = MakeKeyDecoder(GetParam());
    for (const KeySequence& s : table) {
        Keys keys;
        FeedKeyBytes(decoder, s.bytes, keys);
        EXPECT_EQ(keys, Keys{s.key}) << Printable(s.bytes);
        EXPECT_FALSE(KeyBytesPending(decoder)) << Printable(s.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoEntry,
                         ::testing::Values("xterm-256color", "xterm", "linux", "tmux-256color", "screen-256color"),
                         [](const auto& test) { return talvorin::testing::TestNameOfTerm(test.param); });

// Where a terminal's entry says something of its own, it wins.
TEST(KeyDecoder, TerminfoSequencesOfTheirOwn)
{
    struct Case {
        const char* term;
        std::string bytes;
        Keys keys;
    } const cases[] = {
        {"linux", "\x1b\t", {Named(KeyName::BackTab)}},         // kcbt
        {"xterm-256color", "\x1b\t", {Alt('\t')}},
        {"xterm-256color", "\x1bOu", {Named(KeyName::KeypadCentre)}},  // kb2
        {"xterm", "\x1bOu", {Named(KeyName::KeypadCentre)}},
        {"linux", "\x1bOu", {Ch('5')}},                         // application keypad 5
        {"tmux-256color", "\x1bOu", {Ch('5')}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder = MakeKeyDecoder(c.term);
        EXPECT_EQ(DecodeAll(decoder, c.bytes), c.keys) << c.term << " " << Printable(c.bytes);
    }
}

TEST(KeyDecoder, ReadsTheExtendedModifiedCaps)
{
    const std::vector<KeySequence> table = TerminfoKeySequences("xterm-256color");
    auto key_of = [&](const std::string& bytes) -> const Key* {
        for (const KeySequence& s : table) {
            if (s.bytes == bytes) return &s.key;
        }
        return nullptr;
    };
    struct Case {
        std::string bytes;
        Key key;
    } const cases[] = {
        {"\x1b[1;5D", Named(KeyName::Left, kCtrl)},       // kLFT5
        {"\x1b[1;5C", Named(KeyName::Right, kCtrl)},      // kRIT5
        {"\x1b[1;5H", Named(KeyName::Home, kCtrl)},       // kHOM5
        {"\x1b[1;5F", Named(KeyName::End, kCtrl)},        // kEND5
        {"\x1b[5;5~", Named(KeyName::PageUp, kCtrl)},     // kPRV5
        {"\x1b[6;5~", Named(KeyName::PageDown, kCtrl)},   // kNXT5
        {"\x1b[3;5~", Named(KeyName::Delete, kCtrl)},     // kDC5
        {"\x1b[1;3A", Named(KeyName::Up, kAlt)},          // kUP3
        {"\x1b[1;2D", Named(KeyName::Left, kShift)},      // kLFT
        {"\x1bOH", Named(KeyName::Home)},                 // khome
        {"\x1b[24~", F(12)},                              // kf12
    };
    for (const Case& c : cases) {
        const Key* found = key_of(c.bytes);
        ASSERT_NE(found, nullptr) << Printable(c.bytes);
        EXPECT_EQ(*found, c.key) << Printable(c.bytes);
    }
    EXPECT_TRUE(TerminfoKeySequences("no-such-terminal").empty());
}

// A lone Esc is told from the start of a sequence only by the timeout.
TEST(KeyDecoder, FlushEndsWhatTheTimeoutCutOff)
{
    const DecodeCase cases[] = {
        {"\x1b", {Ch(27)}},
        {"\x1b[", {Alt('[')}},
        {"\x1bO", {Alt('O')}},
        {"\x1b[1;", {}},
        {"\x1b[[", {}},
        {"\x1bO5", {}},
        {"\xc3", {kRefused}},
        {"\xf0\x9f\x98", {kRefused}},
    };
    for (const DecodeCase& c : cases) {
        KeyDecoder decoder = MakeKeyDecoder("xterm-256color");
        Keys keys;
        FeedKeyBytes(decoder, c.bytes, keys);
        EXPECT_TRUE(keys.empty()) << Printable(c.bytes);
        EXPECT_TRUE(KeyBytesPending(decoder)) << Printable(c.bytes);
        FlushKeyBytes(decoder, keys);
        EXPECT_EQ(keys, c.keys) << Printable(c.bytes);
        EXPECT_FALSE(KeyBytesPending(decoder));
        // After the flush the next byte starts afresh: Esc then a, not Alt+a.
        keys.clear();
        FeedKeyBytes(decoder, "a", keys);
        EXPECT_EQ(keys, Keys{Ch('a')}) << Printable(c.bytes);
    }
}

// Bytes that come at a moment, in milliseconds after any start: only the gaps count.
struct Step {
    std::string bytes;
    int64_t at_ms;
};
constexpr int64_t kStartNs = 5'000'000'000;
constexpr int64_t kMsNs = 1'000'000;

void FeedSteps(KeyDecoder& decoder, const std::vector<Step>& steps, Keys& keys)
{
    for (const Step& step : steps) FeedKeyBytes(decoder, step.bytes, kStartNs + step.at_ms * kMsNs, keys);
}

// Bytes that come within the timeout of the byte before them go on with its
// sequence; at the timeout or later the sequence has ended as it was.
TEST(KeyDecoder, TheTimeoutIsTheBoundaryOfASequence)
{
    struct Case {
        const char* term;
        std::vector<Step> steps;
        int64_t expire_at_ms;  // when the decoder is told that nothing more came (-1: not told)
        Keys keys;
        bool pending;  // bytes still wait for more at the end
    };
    const Case cases[] = {
        {"xterm-256color", {{"\x1b", 0}, {"a", 39}}, -1, {Alt('a')}, false},
        {"xterm-256color", {{"\x1b", 0}, {"a", 40}}, -1, {Ch(27), Ch('a')}, false},
        {"xterm-256color", {{"\x1b", 0}}, 39, {}, true},
        {"xterm-256color", {{"\x1b", 0}}, 40, {Ch(27)}, false},
        {"xterm-256color", {{"\x1b[", 0}, {"A", 39}}, -1, {Named(KeyName::Up)}, false},
        {"xterm-256color", {{"\x1b[", 0}, {"A", 40}}, -1, {Alt('['), Ch('A')}, false},
        {"xterm-256color", {{"\x1b[1;", 0}, {"5D", 40}}, -1, {Ch('5'), Ch('D')}, false},
        {"xterm-256color", {{"\x1b[1;", 0}, {"5", 39}, {"D", 78}}, -1, {Named(KeyName::Left, kCtrl)}, false},
        {"xterm-256color", {{"\x1b[1;", 0}, {"5", 39}}, 79, {}, false},
        {"rxvt", {{"\x1b[7", 0}, {"$", 39}}, -1, {Named(KeyName::Home, kShift)}, false},
        {"rxvt", {{"\x1b[7", 0}, {"$", 40}}, -1, {Ch('$')}, false},
        {"linux", {{"\x1b[[", 0}, {"A", 39}}, -1, {F(1)}, false},
        {"linux", {{"\x1b[[", 0}}, 40, {}, false},
        {"xterm-256color", {{"\xc3", 0}, {"\xa9", 39}}, -1, {Ch(0x82)}, false},
        {"xterm-256color", {{"\xc3", 0}, {"\xa9", 40}}, -1, {kRefused, kRefused}, false},
        {"xterm-256color", {{"\xe2\x98", 0}}, 40, {kRefused}, false},
    };
    for (const Case& c : cases) {
        std::string trace = c.term;
        for (const Step& step : c.steps) trace += " " + Printable(step.bytes) + "@" + std::to_string(step.at_ms);
        SCOPED_TRACE(trace + " expire@" + std::to_string(c.expire_at_ms));
        KeyDecoder decoder = MakeKeyDecoder(c.term);
        Keys keys;
        FeedSteps(decoder, c.steps, keys);
        if (c.expire_at_ms >= 0) ExpireKeyBytes(decoder, kStartNs + c.expire_at_ms * kMsNs, keys);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(KeyBytesPending(decoder), c.pending);
        if (c.pending) {
            EXPECT_EQ(KeyBytesDeadline(decoder), kStartNs + c.steps.back().at_ms * kMsNs + kLoneEscTimeoutNs);
        }
    }
}

// A key string that begins a longer one: the longer one when it comes, the
// shorter one when the next byte leads nowhere or time runs out.
TEST(KeyDecoder, AKeyStringThatBeginsALongerOne)
{
    const std::vector<KeySequence> strings = {{"\x1bOX", F(1)}, {"\x1bOXY", F(2)}, {"\x1b[2z", F(3)}};
    const DecodeCase cases[] = {
        {"\x1bOXY", {F(2)}},
        {"\x1bOXZ", {F(1), Ch('Z')}},
        {"\x1bOX\x1bOXY", {F(1), F(2)}},
        {"\x1bOX", {F(1)}},
        {"\x1b[2z", {F(3)}},
        // off the strings' paths, the grammar decides
        {"\x1bOA", {Named(KeyName::Up)}},
        {"\x1b[2~x", {Named(KeyName::Insert), Ch('x')}},
    };
    for (const DecodeCase& c : cases) {
        KeyDecoder decoder = MakeKeyDecoder(strings);
        EXPECT_EQ(DecodeAll(decoder, c.bytes), c.keys) << Printable(c.bytes);
    }
}

TerminalReply Position(int query, int row, int column, int report = 0)
{
    TerminalReply reply{TerminalReply::Kind::Position, query, row, column};
    reply.report = report;
    return reply;
}
TerminalReply Style(int query, int style)
{
    TerminalReply reply{TerminalReply::Kind::CursorStyle, query};
    reply.style = style;
    return reply;
}
TerminalReply Attributes(int query) { return TerminalReply{TerminalReply::Kind::Attributes, query, 0, 0}; }

// The terminal's answers to the program's queries never become keys; a
// sequence of an answer's shape is that answer only while one can come:
// after the query and before that query's attributes answer.
TEST(KeyDecoder, AnswersToQueriesAreNoKeys)
{
    const TerminalQuery position;              // the cursor position, then the attributes
    const TerminalQuery start{2, true};        // the position, the cursor style, the glyph probe's position
    const TerminalQuery style{1, true};
    const std::string answer_2 = "\x1bP1$r2 q\x1b\\";  // DECRQSS: a steady block
    struct Case {
        const char* what;
        std::vector<TerminalQuery> queries;
        std::string bytes;
        Keys keys;
        std::vector<TerminalReply> replies;
    };
    const Case cases[] = {
        {"a report", {position}, "\x1b[12;40R", {}, {Position(0, 12, 40)}},
        {"among keys", {position}, "ab\x1b[25;80Rcd", {Ch('a'), Ch('b'), Ch('c'), Ch('d')}, {Position(0, 25, 80)}},
        {"after a key", {position}, "\x1b[A\x1b[3;4R", {Named(KeyName::Up)}, {Position(0, 3, 4)}},
        {"shaped like Shift+F3", {position}, "\x1b[1;2R", {}, {Position(0, 1, 2)}},
        {"both answers, then Shift+F3", {position}, "\x1b[1;2R\x1b[?1;2c\x1b[1;2R", {F(3, kShift)},
         {Position(0, 1, 2), Attributes(0)}},
        {"no report before the attributes", {position}, "\x1b[?6cx\x1b[1;5R", {Ch('x'), F(3, kCtrl)}, {Attributes(0)}},
        {"nothing asked", {}, "\x1b[1;2R\x1b[?1;2cx", {F(3, kShift), Ch('x')}, {}},
        {"two queries, the first without a report", {position, position}, "\x1b[?1;2c\x1b[5;1R\x1b[?1;2c", {},
         {Attributes(0), Position(1, 5, 1), Attributes(1)}},
        {"two queries answered in turn", {position, position}, "\x1b[2;3R\x1b[?1;2c\x1b[4;5R\x1b[?1;2c", {},
         {Position(0, 2, 3), Attributes(0), Position(1, 4, 5), Attributes(1)}},
        {"a key of the same grammar", {position}, "\x1b[1;5D", {Named(KeyName::Left, kCtrl)}, {}},
        {"too large to be a report", {position}, "\x1b[1234567;1Rx", {Ch('x')}, {}},
        {"cut off", {position}, "\x1b[12;", {}, {}},
        // The start's query: two reports around the cursor style.
        {"the start answered", {start}, "\x1b[3;4R" + answer_2 + "\x1b[3;6R\x1b[?1;2c", {},
         {Position(0, 3, 4), Style(0, 2), Position(0, 3, 6, 1), Attributes(0)}},
        {"keys among its answers", {start}, "a\x1b[3;4Rb" + answer_2 + "c\x1b[3;6R\x1b[?1;2cd",
         {Ch('a'), Ch('b'), Ch('c'), Ch('d')}, {Position(0, 3, 4), Style(0, 2), Position(0, 3, 6, 1), Attributes(0)}},
        {"no style known, one report", {start}, "\x1b[7;1R\x1b[?6c", {}, {Position(0, 7, 1), Attributes(0)}},
        {"the request not known", {style}, "\x1b[1;1R\x1bP0$r\x1b\\\x1b[?6c", {},
         {Position(0, 1, 1), Style(0, -1), Attributes(0)}},
        {"another setting", {style}, "\x1bP1$r0m\x1b\\", {}, {Style(0, -1)}},
        {"a blinking bar", {style}, "\x1bP1$r5 q\x1b\\", {}, {Style(0, 5)}},
        // Alt+P looks like the start of the answer until a byte or the time tells.
        {"Alt+P while the style is awaited", {style}, "\x1bPx\x1bP", {Key::AltChar('P'), Ch('x'), Key::AltChar('P')}, {}},
        {"Alt+P and Up", {style}, "\x1bP\x1b[A", {Key::AltChar('P'), Named(KeyName::Up)}, {}},
        {"an answer cut short", {style}, "\x1bP1$", {Key::AltChar('P'), Ch('1'), Ch('$')}, {}},
        {"a style answer after the attributes", {style}, "\x1b[?6c\x1bP1", {Key::AltChar('P'), Ch('1')},
         {Attributes(0)}},
        {"nothing asked of the style", {position}, "\x1bP1", {Key::AltChar('P'), Ch('1')}, {}},
        // A whole control string or report is never keys, whenever it comes.
        {"the style answer after the attributes", {style}, "\x1b[?6c" + answer_2 + "x", {Ch('x')}, {Attributes(0)}},
        {"a style answer never asked for", {}, answer_2 + "x", {Ch('x')}, {}},
        {"another control string", {position}, "\x1bP>|xterm(379)\x1b\\x", {Ch('x')}, {}},
        {"a position report after the attributes", {position}, "\x1b[?6c\x1b[12;40Rx", {Ch('x')}, {Attributes(0)}},
        {"a control string broken off", {}, "\x1bP1$r\x07x", {Key::AltChar('P'), Ch('1'), Ch('$'), Ch('r'), Ch(7), Ch('x')},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and one byte at a time.
        for (const bool bytewise : {false, true}) {
            KeyDecoder decoder = MakeKeyDecoder("xterm-256color");
            for (const TerminalQuery& query : c.queries) NoteQuerySent(decoder, query);
            Keys keys;
            if (bytewise) {
                for (const char ch : c.bytes) FeedKeyBytes(decoder, std::string(1, ch), keys);
            } else {
                FeedKeyBytes(decoder, c.bytes, keys);
            }
            FlushKeyBytes(decoder, keys);
            EXPECT_EQ(keys, c.keys) << (bytewise ? "byte by byte" : "whole");
            EXPECT_EQ(decoder.replies, c.replies) << (bytewise ? "byte by byte" : "whole");
        }
    }
}

// The terminal's reports and control strings are neither keys nor presses
// (they do not end a pause); a sequence of no known key is a press.
TEST(KeyDecoder, ReportsAreNoPresses)
{
    struct Case {
        std::string bytes;
        bool press;
    } const cases[] = {
        {"\x1bP1$r2 q\x1b\\", false},
        {"\x1bP>|xterm(379)\x1b\\", false},
        {"\x1b[12;40R", false},
        {"\x1b[?1;2c", false},
        {"\x1b[>0;276;0c", false},
        {"\x1b[?2004;1$y", true},  // cut at rxvt's $: not a report this decoder knows
        {"\x1b[200~", true},
        {"\x1b[2A", true},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder = MakeKeyDecoder("xterm-256color");
        Keys keys;
        FeedKeyBytes(decoder, c.bytes, keys);
        FlushKeyBytes(decoder, keys);
        EXPECT_EQ(decoder.unknown_sequences > 0 || !keys.empty(), c.press) << Printable(c.bytes);
    }
}

// While a query is open, a sequence that may be its answer waits half a
// second for its end; anything else, and everything once no query is open,
// the usual Esc timeout.
TEST(KeyDecoder, AnAwaitedAnswerWaitsLongerForItsEnd)
{
    struct Case {
        const char* what;
        std::vector<TerminalQuery> queries;
        std::vector<Step> steps;
        Keys keys;
        std::vector<TerminalReply> replies;
    };
    const TerminalQuery position;
    const TerminalQuery style{1, true};
    const Case cases[] = {
        {"a report cut by 100 ms", {position}, {{"\x1b[12;", 0}, {"40R", 100}}, {}, {Position(0, 12, 40)}},
        {"cut by 499 ms", {position}, {{"\x1b[12", 0}, {";40R", 499}}, {}, {Position(0, 12, 40)}},
        {"cut by 500 ms: too late", {position}, {{"\x1b[12;", 0}, {"40R", 500}}, {Ch('4'), Ch('0'), Ch('R')}, {}},
        {"nothing asked", {}, {{"\x1b[12;", 0}, {"40R", 100}}, {Ch('4'), Ch('0'), Ch('R')}, {}},
        {"after its attributes answer", {position}, {{"\x1b[?1;2c\x1b[12;", 0}, {"40R", 100}},
         {Ch('4'), Ch('0'), Ch('R')}, {Attributes(0)}},
        {"the attributes answer cut", {position}, {{"\x1b[?1;", 0}, {"2c", 300}}, {}, {Attributes(0)}},
        {"the style answer cut", {style}, {{"\x1bP1$r", 0}, {"2 q\x1b\\", 300}}, {}, {Style(0, 2)}},
        {"a key of a report's grammar cut", {position}, {{"\x1b[1;", 0}, {"5D", 100}}, {Named(KeyName::Left, kCtrl)}, {}},
        {"Esc alone keeps its short wait", {position}, {{"\x1b", 0}, {"a", 40}}, {Ch(27), Ch('a')}, {}},
        {"no answer's shape", {position}, {{"\x1bO", 0}, {"P", 100}}, {Alt('O'), Ch('P')}, {}},
        {"no answer's shape any more", {position}, {{"\x1b[1;5;", 0}, {"2~", 100}}, {Ch('2'), Ch('~')}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDecoder decoder = MakeKeyDecoder("xterm-256color");
        for (const TerminalQuery& query : c.queries) NoteQuerySent(decoder, query);
        Keys keys;
        FeedSteps(decoder, c.steps, keys);
        FlushKeyBytes(decoder, keys);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(decoder.replies, c.replies);
    }
}

TEST(KeyDecoder, DropForgetsAnUnfinishedSequence)
{
    KeyDecoder decoder = MakeKeyDecoder("xterm-256color");
    Keys keys;
    FeedKeyBytes(decoder, "\x1b[1;", keys);
    DropKeyBytes(decoder);
    EXPECT_FALSE(KeyBytesPending(decoder));
    FeedKeyBytes(decoder, "5D", keys);
    EXPECT_EQ(keys, (Keys{Ch('5'), Ch('D')}));
}

TEST(KeyDecoder, MapsUtf8OntoThePcCharacterSet)
{
    const DecodeCase cases[] = {
        {"\xc3\xa9", {Ch(0x82)}},                  // é
        {"\xe2\x98\xba", {Ch(1)}},                 // ☺
        {"\xe2\x96\x91", {Ch(0xB0)}},              // ░
        {"\xc3\xbc\xc3\x9f", {Ch(0x81), Ch(0xE1)}},  // ü ß
        {"\xe2\x8c\x82", {Ch(127)}},               // ⌂ is a character, not Backspace
        {"\xc2\xa0", {Ch(255)}},                   // no-break space
        {"\xe2\x82\xac", {kRefused}},              // € has no code
        {"\xf0\x9f\x98\x80", {kRefused}},          // one refusal for a whole character
        {"\xc3\xa9\xe2\x82\xac" "a", {Ch(0x82), kRefused, Ch('a')}},
        // malformed input: refused, and what follows still counts
        {"\x80", {kRefused}},
        {"\xbf" "a", {kRefused, Ch('a')}},
        {"\xc3" "a", {kRefused, Ch('a')}},
        {"\xe2\x98" "a", {kRefused, Ch('a')}},
        {"\xc3\x1b[A", {kRefused, Named(KeyName::Up)}},
        {"\xc0\xaf", {kRefused, kRefused}},        // overlong
        {"\xe0\x80\xaf", {kRefused, kRefused, kRefused}},
        {"\xed\xa0\x80", {kRefused, kRefused, kRefused}},  // surrogate
        {"\xf4\x90\x80\x80", {kRefused, kRefused, kRefused, kRefused}},  // past U+10FFFF
        {"\xff\xfe", {kRefused, kRefused}},
    };
    KeyDecoder decoder = MakeKeyDecoder("xterm-256color");
    for (const DecodeCase& c : cases) EXPECT_EQ(DecodeAll(decoder, c.bytes), c.keys) << Printable(c.bytes);
}

// However the bytes of a sequence are cut into reads, the keys and answers
// are the same: every cut into up to three pieces, and one byte at a time.
TEST(KeyDecoder, SplitFeedsGiveTheSameKeys)
{
    const std::string inputs[] = {
        "\x1b[1;5D",
        "\x1b[24;5~",
        "\x1b[[E",
        "\x1bO1;5R",
        "\xe2\x98\xba",
        "\xf0\x9f\x98\x80",
        "\x1b\x1b[A",
        "\xc3" "a\xe2\x98",
        "a\x1b[Ab\xc3\xa9\x1b[1;2P\x1b" "c",
        "\x1b[200~xy\x1b[?1c",
        "x\x1b[12;40R\x1bP1$r2 q\x1b\\y\x1b[?1;2c",
    };
    for (const char* term : {"xterm-256color", "linux"}) {
        KeyDecoder prototype = MakeKeyDecoder(term);
        NoteQuerySent(prototype, TerminalQuery{1, true});
        for (const std::string& input : inputs) {
            SCOPED_TRACE(std::string(term) + " " + Printable(input));
            std::string difference;
            for (size_t i = 0; i <= input.size(); ++i) {
                for (size_t j = i; j <= input.size(); ++j) {
                    const size_t pieces[] = {i, j - i};
                    ASSERT_TRUE(testing::SplitFeedGivesTheSameKeys(prototype, input, pieces, &difference)) << difference;
                }
            }
            const std::vector<size_t> bytewise(input.size(), 1);
            EXPECT_TRUE(testing::SplitFeedGivesTheSameKeys(prototype, input, bytewise, &difference)) << difference;
        }
    }
}

}  // namespace

}  // namespace talvorin
