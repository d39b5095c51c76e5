// The intake log's text as the printer gets it: up to the end mark, each code as its glyph in UTF-8.
#include "printout.h"

#include <cstdint>

#include "log/end_of_text.h"
#include "common/charset.h"

namespace talvorin {

namespace {

bool IsKeptControl(uint8_t code)
{
    return code == '\t' || code == '\n' || code == '\f' || code == '\r';
}

}  // namespace

std::string PrintableText(std::string_view bytes)
{
    const std::string_view text = bytes.substr(0, static_cast<size_t>(TextLengthOf(bytes)));
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char c : text) {
        const auto code = static_cast<uint8_t>(c);
        if (IsKeptControl(code))
            out.push_back(c);
        else
            AppendUtf8(out, PcGlyph(code));
    }
    return out;
}

}  // namespace talvorin
