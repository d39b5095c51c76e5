// Showing a cell buffer on the terminal the tool runs on.
#include "screenimage/show_image.h"

#include <cstdio>
#include <cstdlib>

#include "platform/tty.h"
#include "platform/user_locale.h"
#include "terminal/render.h"

namespace talvorin {
namespace {

// The row (from 0) the cursor is left on: the one below the picture where the
// terminal has it, else the picture's last row, so that nothing scrolls its
// top row away.
int RowAfterPicture(int terminal_rows) { return terminal_rows > kScreenRows ? kScreenRows : kScreenRows - 1; }

// The terminal cleared, the 25 rows painted from its top left, attributes
// reset, and the cursor put at the start of the row after the picture (or of
// its last row on a terminal of 25 rows). No line end is written: on the
// last row it would scroll.
std::string ShowingBytes(const TerminalCaps& caps, const CellBuffer& cells, int terminal_rows)
{
    std::string out = caps.sgr0 + caps.clear;
    out += RenderWholeScreen(caps, cells.data());
    out += FormatCap(caps.padding, caps.cup, RowAfterPicture(terminal_rows), 0);
    return out;
}

}  // namespace

bool ShowCells(const CellBuffer& cells, std::string& problem)
{
    // A terminal terminfo does not know still gets the plain ANSI set.
    const char* term = std::getenv("TERM");
    TerminalCaps caps;
    LoadTerminalCaps(term ? term : "", LocaleIsUtf8(), caps);
    int rows = 0;
    int columns = 0;
    if (!ReadTerminalSize(1, rows, columns)) rows = 0;  // not a terminal: taken to be 25 rows
    const std::string bytes = ShowingBytes(caps, cells, rows);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        problem = "standard output: cannot be written";
        return false;
    }
    return true;
}

}  // namespace talvorin
