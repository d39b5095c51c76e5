#include "printout.h"

#include <cstdint>

#include "platform/charset.h"

namespace talvorin {

namespace {

constexpr size_t kMarkWindow = 128;
constexpr char kEndOfText = 0x1A;

bool IsKeptControl(uint8_t code)
{
    return code == '\t' || code == '\n' || code == '\f' || code == '\r';
}

}  // namespace

size_t TextLength(std::string_view bytes)
{
    const size_t from = bytes.size() > kMarkWindow ? bytes.size() - kMarkWindow : 0;
    const size_t mark = bytes.find(kEndOfText, from);
    return mark == std::string_view::npos ? bytes.size() : mark;
}

std::string PrintableText(std::string_view bytes)
{
    const std::string_view text = bytes.substr(0, TextLength(bytes));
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
