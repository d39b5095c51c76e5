// The intake log's codes as the printer gets them: each code as its glyph in UTF-8.
#include "printout.h"

#include <cstdint>

#include "common/charset.h"

namespace talvorin {

namespace {

bool IsKeptControl(uint8_t code)
{
    return code == '\t' || code == '\n' || code == '\f' || code == '\r';
}

}  // namespace

void AppendPrintable(std::string_view codes, std::string& out)
{
    out.reserve(out.size() + codes.size() + codes.size() / 2);
    for (const char c : codes) {
        const auto code = static_cast<uint8_t>(c);
        if (IsKeptControl(code))
            out.push_back(c);
        else
            AppendUtf8(out, PcGlyph(code));
    }
}

}  // namespace talvorin
