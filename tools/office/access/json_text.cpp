// JSON strings.
#include "access/json_text.h"

#include <cstdio>

#include "common/charset.h"

namespace talvorin {

void AppendJsonString(std::string& out, std::string_view text)
{
    out.push_back('"');
    Utf8Reader reader;
    size_t begun = 0;  // where the character under way began
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (!Utf8Pending(reader)) begun = i;
        char32_t ch = 0;
        switch (ReadUtf8Byte(reader, byte, ch)) {
            case Utf8Step::More: continue;
            case Utf8Step::Invalid: out += "\\ufffd"; continue;
            case Utf8Step::Cut:
                out += "\\ufffd";
                reader = Utf8Reader();
                --i;  // the byte is offered again
                continue;
            case Utf8Step::Character: break;
        }
        if (ch == '"') out += "\\\"";
        else if (ch == '\\') out += "\\\\";
        else if (ch < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
            out += escape;
        } else {
            out.append(text.substr(begun, i + 1 - begun));
        }
    }
    if (Utf8Pending(reader)) out += "\\ufffd";
    out.push_back('"');
}

}  // namespace talvorin
