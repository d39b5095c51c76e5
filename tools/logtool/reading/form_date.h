// Dates as the entry form asks for them: month-day-year, "12-15-92" for
// December 15, 1992. The month and the day take one or two digits, the year two
// or four; the parts are separated by "-" (or "/" or ".", the same both times),
// and blanks around the date do not count.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace talvorin {

struct FormDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to the length of the month
    friend auto operator<=>(const FormDate&, const FormDate&) = default;
};

// A two-digit year from this one to 99 is in the 1900s, below it in the 2000s:
// 92 is 1992, 26 is 2026, 69 is 2069, 70 is 1970.
constexpr int kTwoDigitYearPivot = 70;

// The date `text` names, or none when it does not read as one (a day the month
// does not have, a 13th month, other words).
std::optional<FormDate> ReadFormDate(std::string_view text);

}  // namespace talvorin
