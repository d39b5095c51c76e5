// The end-of-text rule of the intake log.
#include "log/end_of_text.h"

namespace talvorin {

uint64_t EndOfTextSearchStart(uint64_t length)
{
    // Comparing first keeps the unsigned subtraction from wrapping: 300 bytes are searched from
    // 172, 100 bytes from 0.
    return length > kEndOfTextWindow ? length - kEndOfTextWindow : 0;
}

uint64_t FindEndOfText(uint64_t length, std::string_view tail)
{
    const size_t mark = tail.find(kEndOfTextMark);
    // The mark's index counts from the tail's start: length 300, index 10 gives 182.
    return mark == std::string_view::npos ? length : EndOfTextSearchStart(length) + mark;
}

uint64_t TextLengthOf(std::string_view file)
{
    const uint64_t start = EndOfTextSearchStart(file.size());
    return FindEndOfText(file.size(), file.substr(static_cast<size_t>(start)));
}

}  // namespace talvorin
