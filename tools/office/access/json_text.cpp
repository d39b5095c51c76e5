// JSON strings.
#include "access/json_text.h"

#include <cstdio>

#include "common/charset.h"

namespace talvorin {

void AppendJsonString(std::string& out, std::string_view text)
{
    out.push_back('"');
    ForEachUtf8Character(text, [&](char32_t ch, std::string_view bytes) {
        if (bytes.empty()) {
            out += "\\ufffd";
        } else if (ch == '"') {
            out += "\\\"";
        } else if (ch == '\\') {
            out += "\\\\";
        } else if (ch < 0x20) {
            // Six characters and the closing zero fit.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
            out += escape;
        } else {
            out.append(bytes);
        }
    });
    out.push_back('"');
}

}  // namespace talvorin
