// The answer rules (blanks, quotes, the end of a text answer) and the two text operations of the closing questions.
#include "console/answer_rules.h"

namespace talvorin {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

size_t SkipWhiteSpace(std::string_view line, size_t at)
{
    while (at < line.size() && IsWhiteSpace(line[at])) ++at;
    return at;
}

}  // namespace

ParsedAnswer ParseTextAnswer(std::string_view line)
{
    ParsedAnswer answer;
    size_t at = SkipWhiteSpace(line, 0);
    if (at < line.size() && line[at] == kQuote) {
        // An opening quote with no partner takes the rest of the line, trailing spaces included:
        // "ab gives ab and is accepted.
        const size_t close = line.find(kQuote, at + 1);
        const size_t end = close == std::string_view::npos ? line.size() : close;
        answer.text = Text(line.substr(at + 1, end - at - 1));
        at = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        const size_t comma = line.find(kComma, at);
        const size_t end = comma == std::string_view::npos ? line.size() : comma;
        // Only a leading quote is special, so ab"c keeps its quote. An empty line gives empty text
        // and is accepted.
        std::string_view text = line.substr(at, end - at);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        answer.text = Text(text);
        // Stays on the comma rather than past it, so the check below refuses any unquoted line
        // holding one, even a, with nothing after it.
        at = end;
    }
    answer.accepted = SkipWhiteSpace(line, at) == line.size();
    if (!answer.accepted) answer.text.clear();
    return answer;
}

Text UpperCase(std::string_view text)
{
    Text upper(text);
    // Only a to z change; codes above 127, such as accented letters, stay as they are.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return upper;
}

// Compares byte for byte, so case and spaces count.
bool SameText(std::string_view a, std::string_view b) { return a == b; }

}  // namespace talvorin
