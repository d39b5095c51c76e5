// Showing a cell buffer on the terminal the tool runs on.
#include "screenimage/show_image.h"

#include <cstdio>
#include <cstdlib>

#include "platform/user_locale.h"
#include "terminal/render.h"

namespace talvorin {
namespace {

// The terminal cleared, the 25 rows painted from its top left, attributes
// reset, and the cursor put on the line after the picture.
std::string ShowingBytes(const TerminalCaps& caps, const CellBuffer& cells)
{
    std::string out = caps.sgr0 + caps.clear;
    out += RenderWholeScreen(caps, cells.data());
    out += FormatCap(caps.padding, caps.cup, kScreenRows - 1, 0);
    out += "\r\n";
    return out;
}

}  // namespace

bool ShowCells(const CellBuffer& cells, std::string& problem)
{
    // A terminal terminfo does not know still gets the plain ANSI set.
    const char* term = std::getenv("TERM");
    TerminalCaps caps;
    LoadTerminalCaps(term ? term : "", LocaleIsUtf8(), caps);
    const std::string bytes = ShowingBytes(caps, cells);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        problem = "standard output: cannot be written";
        return false;
    }
    return true;
}

}  // namespace talvorin
