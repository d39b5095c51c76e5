// The answer rules and the two text operations of the closing questions.
#include <gtest/gtest.h>

#include <string>

#include "console/answer_rules.h"

namespace talvorin {
namespace {

// Leading blanks, tabs and newlines are skipped, and a comma outside quotes rejects the answer.
// After a closing quote only such white space may follow, so a doubled quote is no escape: the
// line "a"" is rejected.
TEST(ParseTextAnswer, AnswerRules)
{
    const struct {
        std::string line;
        bool accepted;
        std::string text;
    } cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {" \t\n ", true, ""},
        {"  yes  ", true, "yes"},
        {"\t\nyes", true, "yes"},
        {"a b  ", true, "a b"},
        {"a\t", true, "a\t"},              // only spaces are trimmed at the end
        {"a \t", true, "a \t"},
        {"a\nb", true, "a\nb"},
        {"12\"", true, "12\""},            // a quote that is not first is ordinary
        {"x\"y\"", true, "x\"y\""},
        {"\"a,b\"", true, "a,b"},
        {"\"a,b", true, "a,b"},            // no closing quote: to the end of the line
        {"\" padded \"", true, " padded "},
        {"  \"x\" \t\n", true, "x"},
        {"\"\"", true, ""},
        {"\"", true, ""},
        {"a,b", false, ""},
        {"a,", false, ""},
        {",", false, ""},
        {"ab ,", false, ""},
        {"\"a\" b", false, ""},
        {"\"a\",", false, ""},
        {"\"a\"\"", false, ""},
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"\x1a" "ab", true, "\x1a" "ab"},
        {"\xff\x80 ", true, "\xff\x80"},
    };
    for (const auto& c : cases) {
        const ParsedAnswer parsed = ParseTextAnswer(c.line);
        EXPECT_EQ(parsed.accepted, c.accepted) << '[' << c.line << ']';
        // For a rejected answer only the refusal is checked; what `text` then holds is left open.
        if (c.accepted) {
            EXPECT_EQ(parsed.text, c.text) << '[' << c.line << ']';
        }
    }
}

TEST(UpperCase, OnlyTheAsciiLetters)
{
    // The characters ` and { stand right before a and right after z, so a range one code too wide
    // would show. The text with a zero byte is given its length 3, since a plain literal would be
    // cut at the zero.
    const struct {
        std::string text;
        std::string upper;
    } cases[] = {
        {"yes", "YES"}, {"", ""}, {"y", "Y"}, {"Mixed 9x", "MIXED 9X"},
        {"`az{@", "`AZ{@"}, {"\x81\x82\xa4\xe1", "\x81\x82\xa4\xe1"}, {std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(UpperCase(c.text), c.upper) << c.text;
}

// Nothing is trimmed or folded here: "Y " differs from "Y", and a small y matches only once
// `UpperCase` has been applied, as in the last check.
TEST(SameText, ExactSameCodes)
{
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"YES", "Y", false}, {"", "", true}, {"Y", "Y", true}, {"y", "Y", false}, {"Y", "Y ", false},
        {"Y", "", false}, {"\xff", "\xff", true}, {"\xff", "\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_TRUE(SameText(UpperCase("y"), "Y"));
}

}  // namespace
}  // namespace talvorin
