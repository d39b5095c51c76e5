// Fuzzes the Cookie header as the office reads it: a cookie found is a piece
// of the header, holds no separator, and a header made of that cookie alone
// gives it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/url_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvorin;
    const std::string header(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> session = CookieOf(header, "office_session");
    if (!session) return 0;
    if (header.find(*session) == std::string::npos || session->find(';') != std::string::npos) __builtin_trap();
    if (session->find_first_of(" \t\"") == std::string::npos && CookieOf("office_session=" + *session, "office_session") != session)
        __builtin_trap();
    return 0;
}
