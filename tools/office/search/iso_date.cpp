// Reading and writing YYYY-MM-DD, and the civil date of a moment.
#include "search/iso_date.h"

#include <cstdio>

namespace talvorin {

// Converts between ISO text, FormDate and moments counted from 1970, using integer arithmetic in
// UTC and no time zone or locale. Reading checks the shape here and leaves the calendar to
// ReadFormDate; UtcTime builds on UtcDate and IsoDate.
std::optional<FormDate> ReadIsoDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // The form's reading checks the month's days; it reads month-day-year.
    const std::string form = std::string(text.substr(5, 2)) + "-" + std::string(text.substr(8, 2)) + "-" +
                             std::string(text.substr(0, 4));
    return ReadFormDate(form);
}

std::string IsoDate(const FormDate& date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

FormDate UtcDate(int64_t ms)
{
    // Days since 1970 to the civil date (Howard Hinnant's algorithm).
    int64_t days = ms / 86'400'000;
    // Division rounds toward zero, so moments before 1970 need a step down: -1 ms gives day -1,
    // 1969-12-31.
    if (ms < 0 && ms % 86'400'000 != 0) --days;
    // Counts from 1 March of year 0, so a leap day falls at the end of its year.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Month 0 is March. Day 0 of 1970 has day_of_year 306, giving index 10, so January 1, and the
    // year goes up by one.
    const int64_t month_index = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return FormDate{year, month, day};
}

std::string UtcTime(int64_t seconds)
{
    const FormDate date = UtcDate(seconds * 1000);
    // Keeps the remainder positive: -1 second becomes 86399, shown as 23:59.
    const int64_t of_day = ((seconds % 86400) + 86400) % 86400;
    char text[32];
    std::snprintf(text, sizeof text, " %02d:%02d UTC", static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60));
    return IsoDate(date) + text;
}

}  // namespace talvorin
