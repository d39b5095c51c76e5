// The entry form's dates as the date selection reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "reading/form_date.h"

namespace talvorin {
namespace {

// Reads date answers into year, month and day and checks both what is accepted and how the results
// compare. The first test goes through texts and the date each gives, or none. The second compares
// dates that the first has shown to be readable kinds, because it uses the results without asking
// whether there is one.
TEST(FormDate, ReadsTheFormsMonthDayYear)
{
    struct Case {
        std::string text;
        std::optional<FormDate> date;
    };
    // Dash, slash and dot all separate, but one date must use the same one twice. Spaces around
    // the date are skipped, a tab is not. 1900 has no leap day and 2000 has one, being divisible
    // by 400.
    const Case cases[] = {
        {"12-15-92", FormDate{1992, 12, 15}},
        {"1-5-26", FormDate{2026, 1, 5}},
        {"01-05-2026", FormDate{2026, 1, 5}},
        {"12/31/1999", FormDate{1999, 12, 31}},
        {"3.4.05", FormDate{2005, 3, 4}},
        {"  12-15-92  ", FormDate{1992, 12, 15}},
        // The pivot: 70 to 99 in the 1900s, 00 to 69 in the 2000s.
        {"1-1-69", FormDate{2069, 1, 1}},
        {"1-1-70", FormDate{1970, 1, 1}},
        {"1-1-00", FormDate{2000, 1, 1}},
        // Leap days.
        {"2-29-2024", FormDate{2024, 2, 29}},
        {"2-29-00", FormDate{2000, 2, 29}},
        {"2-29-1900", std::nullopt},
        {"2-29-23", std::nullopt},
        // Days and months that do not exist.
        {"4-31-26", std::nullopt},
        {"13-01-26", std::nullopt},
        {"0-10-26", std::nullopt},
        {"10-0-26", std::nullopt},
        // Not the form's shape.
        {"12-15-926", std::nullopt},
        {"12-15-9", std::nullopt},
        {"123-1-26", std::nullopt},
        {"12-15", std::nullopt},
        {"12-15/92", std::nullopt},
        {"12 15 92", std::nullopt},
        {"12-15-92x", std::nullopt},
        {"-12-15-92", std::nullopt},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
        {"\t12-15-92", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const std::optional<FormDate> got = ReadFormDate(c.text);
        // Fatal, so the wanted date below is read only when there is one.
        ASSERT_EQ(got.has_value(), c.date.has_value());
        if (got) {
            EXPECT_EQ(got->year, c.date->year);
            EXPECT_EQ(got->month, c.date->month);
            EXPECT_EQ(got->day, c.date->day);
        }
    }
}

TEST(FormDate, OrdersByYearMonthDay)
{
    // By month or by the two typed digits the first pair would order the other way round; as 1999
    // and 2000 it is right.
    EXPECT_LT(*ReadFormDate("12-31-99"), *ReadFormDate("1-1-00"));
    EXPECT_LT(*ReadFormDate("1-31-26"), *ReadFormDate("2-1-26"));
    EXPECT_LT(*ReadFormDate("2-1-26"), *ReadFormDate("2-2-26"));
    // Leading zeros, separator and year length leave no trace in the date.
    EXPECT_EQ(*ReadFormDate("12-01-26"), *ReadFormDate("12/1/2026"));
}

}  // namespace
}  // namespace talvorin
