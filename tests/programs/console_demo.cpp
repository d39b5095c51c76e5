// A small program on the real terminal session, keyboard and console, for the
// end-to-end tests of the foundation: it paints a test screen (see
// console_demo_layout.h), waits for a key with the cursor hidden, writes the
// key's character into the key row, shows the underline cursor and waits for
// a second key; then it ends through the terminal session's Finish, like every
// end of a run.
#include <cstddef>

#include "console/console.h"
#include "console_demo_layout.h"
#include "flow/terminal_console.h"
#include "console/key.h"
#include "terminal/terminal_keyboard.h"
#include "platform/signals.h"
#include "terminal/session.h"

namespace {

using namespace talvorin;
using namespace talvorin::testing::demo;

void PutCell(Console& console, int row, int column, uint8_t code, uint8_t attribute)
{
    const size_t at = static_cast<size_t>(((row - 1) * kScreenColumns + (column - 1)) * 2);
    console.screen.cells[at] = code;
    console.screen.cells[at + 1] = attribute;
}

void PaintTestScreen(Console& console)
{
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            if (row == kLabelRow) continue;  // printed below, through the console's own output
            const DemoCell cell = TestScreenCell(row, column);
            PutCell(console, row, column, cell.code, cell.attribute);
        }
    }
    SetForeground(console, kLabelColour);
    MoveCursor(console, kLabelRow, 1);
    PrintText(console, kLabel);
    SetForeground(console, kStartAttribute);
    MoveCursor(console, kCursorRow, kCursorColumn);
}

// Waits for a key and shows its character (or '?') in column `column` of the key row.
bool TakeKey(Console& console, int column)
{
    const Key key = console.keyboard->ReadKey();
    if (key.kind == KeyKind::EndOfInput) return false;
    PutCell(console, kKeyRow, column, key.kind == KeyKind::Char ? key.code : '?', kKeyAttribute);
    return true;
}

}  // namespace

int main()
{
    InstallSignalHandlers();
    TerminalSession session;
    session.Start();

    Console console;
    AttachTerminal(console, session);

    PaintTestScreen(console);
    if (TakeKey(console, 1)) {
        ShowCursor(console, CursorShape::Underline);
        Present(console);
        TakeKey(console, 2);
    }
    HideCursor(console);
    Present(console);
    session.Finish(console.screen.row, console.screen.column);
    return 0;
}
