// The answer rules on any line: no crash, and an accepted text is a piece of
// the line as typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const talvorin::ParsedAnswer parsed = talvorin::ParseTextAnswer(line);
    if (parsed.accepted && line.find(parsed.text) == std::string_view::npos) std::abort();
    if (!parsed.accepted && !parsed.text.empty()) std::abort();
    const talvorin::Text upper = talvorin::UpperCase(line);
    if (upper.size() != line.size() || !talvorin::SameText(upper, talvorin::UpperCase(upper))) std::abort();
    return 0;
}
