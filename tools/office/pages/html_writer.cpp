// HTML with every text escaped.
#include "pages/html_writer.h"

#include "common/charset.h"

namespace talvorin {

namespace {

// Builds a page by appending to one string in call order. Tag and attribute names go in as they
// are, while text and attribute values pass through AppendEscaped. The constructor opens the html
// element and Finish closes it; no stack of open tags is kept, so balancing the rest is up to the
// caller.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Takes text not yet escaped: a second pass would escape the ampersands written by the first.
void AppendEscaped(std::string& out, std::string_view text)
{
    ForEachUtf8Character(text, [&](char32_t ch, std::string_view bytes) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                // Empty bytes mean there is nothing valid to copy. A 0x01 becomes the three bytes
                // of kReplacement, while a tab is copied as it came.
                if (bytes.empty() || (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7F)
                    out += kReplacement;
                else
                    out.append(bytes);
        }
    });
}

HtmlWriter::HtmlWriter() { html_ = "<!DOCTYPE html>\n<html lang=\"en\">"; }

void HtmlWriter::PutTag(Markup tag, std::initializer_list<Attribute> attributes)
{
    html_.push_back('<');
    html_ += tag.text();
    for (const Attribute& attribute : attributes) {
        html_.push_back(' ');
        html_ += attribute.name.text();
        html_ += "=\"";
        AppendEscaped(html_, attribute.value);
        html_.push_back('"');
    }
    html_.push_back('>');
}

void HtmlWriter::Open(Markup tag, std::initializer_list<Attribute> attributes) { PutTag(tag, attributes); }

void HtmlWriter::Close(Markup tag)
{
    html_ += "</";
    html_ += tag.text();
    html_.push_back('>');
}

void HtmlWriter::Empty(Markup tag, std::initializer_list<Attribute> attributes) { PutTag(tag, attributes); }

void HtmlWriter::Element(Markup tag, std::string_view text, std::initializer_list<Attribute> attributes)
{
    PutTag(tag, attributes);
    AppendEscaped(html_, text);
    Close(tag);
}

void HtmlWriter::Text(std::string_view text) { AppendEscaped(html_, text); }

std::string HtmlWriter::Finish()
{
    html_ += "</html>\n";
    // Moves the page out, so this must be the last call on a writer.
    return std::move(html_);
}

}  // namespace talvorin
