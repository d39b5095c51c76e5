// Decoding targets, queries and cookies; encoding values for URLs.
#include "http/url_parts.h"

namespace talvorin {

namespace {

// The digit's value from 0 to 15, or -1 for another character; PercentDecode relies on the
// negative value to refuse it.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsCookieBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Works on bytes and does not check that they form valid UTF-8. On false `out` holds what was
// decoded so far.
bool PercentDecode(std::string_view text, bool plus_is_space, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, while "%4"
            // has size 2 and fails.
            if (i + 2 >= text.size()) return false;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            // "%C3" gives 12 * 16 + 3 = 195, stored as one byte.
            const char decoded = static_cast<char>(high * 16 + low);
            if (decoded == '\0') return false;
            out.push_back(decoded);
            // Skips the two digits; the loop's ++i passes the "%".
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else if (c == '\0') {
            return false;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

bool ReadQuery(std::string_view query, QueryParams& params)
{
    params.clear();
    size_t start = 0;
    // With start equal to the size, one more turn sees an empty pair and ends the loop. Empty
    // pairs, as in "a=1&&b=2", are skipped.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first "=" splits, so "a=b=c" is "a" with "b=c", and a bare "flag" is a name
            // with an empty value. Splitting comes before decoding, which keeps an encoded "%26"
            // or "%3D" inside its value.
            const size_t equals = pair.find('=');
            std::string name, value;
            if (!PercentDecode(pair.substr(0, equals), true, name)) return false;
            if (equals != std::string_view::npos && !PercentDecode(pair.substr(equals + 1), true, value)) return false;
            params.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return true;
}

bool ReadTarget(std::string_view target, RequestTarget& parts)
{
    parts = RequestTarget();
    if (target.empty() || target[0] != '/') return false;
    const size_t question = target.find('?');
    // Cut at the "?" before decoding, so an encoded "%3F" stays part of the path. A "+" in the
    // path stays a plus.
    if (!PercentDecode(target.substr(0, question), false, parts.path)) return false;
    return question == std::string_view::npos || ReadQuery(target.substr(question + 1), parts.query);
}

std::optional<std::string> ParamOf(const QueryParams& params, std::string_view name)
{
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<std::string> CookieOf(std::string_view header, std::string_view name)
{
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view pair = header.substr(start, end - start);
        while (!pair.empty() && IsCookieBlank(pair.front())) pair.remove_prefix(1);
        while (!pair.empty() && IsCookieBlank(pair.back())) pair.remove_suffix(1);
        const size_t equals = pair.find('=');
        // The name must match exactly, case included, and the first match wins. The value is
        // returned without %-decoding.
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            std::string_view value = pair.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string PercentEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a plain char may be negative above 127 and would give a wrong index
        // into kHex.
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(c);
        } else {
            // A blank becomes "%20" and not "+", so it reads back the same whether or not the
            // decoder takes "+" for a blank.
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

}  // namespace talvorin
