// What every page shares: the head with the style sheet, the bar with the
// places to go and who is signed in, the short pages of a refusal, and the
// style sheet itself (screen and print).
#pragma once

#include <string>
#include <string_view>

#include "access/accounts.h"
#include "http/http_message.h"
#include "pages/html_writer.h"

namespace talvorin {

// Who a page is for.
struct Viewer {
    std::string user;
    Role role = Role::Owner;
    std::string case_ref;
};

// Opens the page up to the start of <main>; `viewer` null: nobody signed in.
void BeginPage(HtmlWriter& html, std::string_view title, const Viewer* viewer);
// Closes <main> and the body; gives the page.
std::string EndPage(HtmlWriter& html);

HttpResponse HtmlResponse(int status, std::string html);
// A short page for a refusal: its status, a title and a line.
HttpResponse RefusalPage(int status, std::string_view title, std::string_view line);

// The style sheet at /style.css.
std::string_view StyleSheet();

}  // namespace talvorin
