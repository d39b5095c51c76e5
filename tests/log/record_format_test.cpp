// The bytes of one intake record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "log/intake_log.h"

namespace talvorin {
namespace {

using namespace std::string_literals;

struct FormatCase {
    const char* name;
    IntakeRecord record;
    std::string expected;
};

// GoogleTest finds this by its name and prints the case by it, where it would otherwise dump the
// bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

// The s suffix keeps a zero byte inside a string, where a plain literal would end at it. "\x1A"
// stands apart from "12" because a hex escape takes in all the hex digits that follow.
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

// The case names become part of the test names, so they must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Records, FormatIntakeRecordTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FormatIntakeRecord, LongAnswersAreNeitherCutNorWrapped)
{
    const IntakeRecord record{std::string(255, 'd'), std::string(255, 'c'), std::string(255, 'i'),
                              std::string(255, 'a')};
    const std::string bytes = FormatIntakeRecord(record);
    // Four answers of 255 bytes and 13 bytes of quotes, commas and line end make 1033. A wrong
    // size stops the test here, before two long strings are compared and printed.
    ASSERT_EQ(bytes.size(), 13u + 4 * 255);
    EXPECT_EQ(bytes, "\"" + record.date + "\",\"" + record.customer + "\",\"" + record.item + "\",\"" +
                         record.amount + "\"\r\n");
}

}  // namespace
}  // namespace talvorin
