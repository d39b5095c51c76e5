// The parts of a request the office reads itself: the path and query of its
// target, a form body (the same encoding as a query), one cookie of the
// Cookie header; and the encoding of a value for a URL the pages write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvorin {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct RequestTarget {
    std::string path;  // %-decoded
    QueryParams query;  // in order, each name and value decoded ("+" is a blank)
};

// %XX decoded; with `plus_is_space`, "+" is a blank. False for a "%" not
// followed by two hexadecimal digits, and for a decoded code 0.
bool PercentDecode(std::string_view text, bool plus_is_space, std::string& out);

// Splits "PATH?QUERY" (the path must begin with "/"); false when a part does not decode.
bool ReadTarget(std::string_view target, RequestTarget& parts);

// "a=1&b=2" as names and values; false when one does not decode.
bool ReadQuery(std::string_view query, QueryParams& params);

// The first value of `name`, or none.
std::optional<std::string> ParamOf(const QueryParams& params, std::string_view name);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"), or none.
std::optional<std::string> CookieOf(std::string_view header, std::string_view name);

// `text` %-encoded for a query value or a path segment: letters, digits and
// "-._~" as they are, every other byte as %XX.
std::string PercentEncode(std::string_view text);

}  // namespace talvorin
