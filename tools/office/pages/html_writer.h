// The one way the office writes HTML. Tags and attribute names are Markup,
// which only a string literal in the code can make; every other text (an
// answer, a query, a name) enters through Text or an attribute's value and is
// escaped on the way in, so nothing a customer typed can become markup.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace talvorin {

class Markup {
public:
    template <size_t N>
    consteval Markup(const char (&text)[N]) : text_(text, N - 1)  // NOLINT: literals only, on purpose
    {
    }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

struct Attribute {
    Markup name;
    std::string_view value;  // escaped when written
};

class HtmlWriter {
public:
    // <!DOCTYPE html> and the opening of <html lang="en">.
    HtmlWriter();

    void Open(Markup tag, std::initializer_list<Attribute> attributes = {});
    void Close(Markup tag);
    // An element without content (<meta>, <link>, <input>, <br>).
    void Empty(Markup tag, std::initializer_list<Attribute> attributes = {});
    // <tag ...>text</tag>
    void Element(Markup tag, std::string_view text, std::initializer_list<Attribute> attributes = {});
    void Text(std::string_view text);

    // The page, </html> added.
    std::string Finish();
    size_t size() const { return html_.size(); }

private:
    void PutTag(Markup tag, std::initializer_list<Attribute> attributes);
    std::string html_;
};

// Appends `text` escaped for HTML text and for an attribute in double quotes:
// & < > " ' as entities; a byte that is not valid UTF-8, and the controls
// (codes below 32 but tab and line ends, and 127), as U+FFFD.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace talvorin
