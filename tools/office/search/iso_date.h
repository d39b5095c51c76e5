// Dates as the office writes them (YYYY-MM-DD: --until, the day page, the
// search's dates), and today's date in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reading/form_date.h"

namespace talvorin {

std::optional<FormDate> ReadIsoDate(std::string_view text);
std::string IsoDate(const FormDate& date);

// The date in UTC of `ms` milliseconds since 1970.
FormDate UtcDate(int64_t ms);

// "YYYY-MM-DD HH:MM UTC" for seconds since 1970.
std::string UtcTime(int64_t seconds);

}  // namespace talvorin
