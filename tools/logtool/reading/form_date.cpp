// Reading the entry form's dates.
#include "reading/form_date.h"

namespace talvorin {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes a run of `fewest` to `most` digits from the front of `text`.
std::optional<int> TakeNumber(std::string_view& text, size_t fewest, size_t most, size_t& digits)
{
    // The count goes back to the caller because the value alone loses leading zeros: "92" and
    // "0092" both give 92. `text` moves on only when the run is accepted.
    digits = 0;
    int value = 0;
    while (digits < text.size() && IsDigit(text[digits])) {
        // One digit too many refuses the run, not just the surplus, so "123-1-92" fails at the
        // month; it also keeps `value` far from overflow.
        if (++digits > most) return std::nullopt;
        value = value * 10 + (text[digits - 1] - '0');
    }
    if (digits < fewest) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<FormDate> ReadFormDate(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);

    size_t digits = 0;
    const auto month = TakeNumber(text, 1, 2, digits);
    if (!month || text.empty()) return std::nullopt;
    const char separator = text.front();
    if (separator != '-' && separator != '/' && separator != '.') return std::nullopt;
    text.remove_prefix(1);
    const auto day = TakeNumber(text, 1, 2, digits);
    if (!day || text.empty() || text.front() != separator) return std::nullopt;
    text.remove_prefix(1);
    auto year = TakeNumber(text, 2, 4, digits);
    if (!year || !text.empty() || digits == 3) return std::nullopt;
    // Goes by the digits typed, not the value: "0092" stays the year 92.
    if (digits == 2) *year += *year < kTwoDigitYearPivot ? 2000 : 1900;

    // The month's range is tested first, so DaysInMonth never sees a month outside its table.
    if (*month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month)) return std::nullopt;
    return FormDate{*year, *month, *day};
}

}  // namespace talvorin
