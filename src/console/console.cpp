// The text screen model's operations: cells, cursor, colours, line ends and scrolling.
#include "console/console.h"

#include <algorithm>

#include "common/failure.h"
#include "console/screen_steps.h"

namespace talvorin {

namespace {

constexpr int kColours = 32;        // 0..15, and 16..31 the same blinking
constexpr int kTabWidth = 8;
constexpr int kFunctionKeyFields = 10;
constexpr int kFunctionKeyFieldWidth = 8;

// The attribute byte text is written in: colours 16 to 31 blink, the background is black.
uint8_t AttributeOf(int foreground)
{
    // Colour 20 gives 20 % 16 + 128 = 132: colour 4 with the blink bit set.
    return static_cast<uint8_t>(foreground % 16 + (foreground >= 16 ? 128 : 0));
}

void FillRows(ScreenState& screen, int first_row, int last_row)
{
    for (int row = first_row; row <= last_row; ++row)
        for (int column = 1; column <= kScreenColumns; ++column) WriteCell(screen, row, column, kBlank);
}

// The numbers 1 to 10 at the start of their 8-cell fields on row 25.
void DrawFunctionKeyLine(ScreenState& screen)
{
    // Key 2 starts at column 9 and key 10 at column 73, the only one that needs two cells.
    for (int key = 1; key <= kFunctionKeyFields; ++key) {
        const int column = 1 + (key - 1) * kFunctionKeyFieldWidth;
        if (key < 10) {
            WriteCell(screen, kBottomRow, column, static_cast<uint8_t>('0' + key));
        } else {
            WriteCell(screen, kBottomRow, column, '1');
            WriteCell(screen, kBottomRow, column + 1, '0');
        }
    }
}

// On the last text row, or below it, the area scrolls and the cursor ends on the last text row;
// the bottom row itself never scrolls.
void ModelLineEnd(ScreenState& screen)
{
    screen.column = 1;
    if (screen.row >= kTextAreaRows) {
        ScrollTextArea(screen);
        screen.row = kTextAreaRows;
    } else {
        ++screen.row;
    }
}

void PrintableChar(ScreenState& screen, uint8_t code)
{
    // The wrap is put off: a character in column 80 leaves the column at 81, and the row changes
    // only when another one is printed. A line end coming first therefore moves down one row, not
    // two.
    if (screen.column > kScreenColumns) ModelLineEnd(screen);
    WriteCell(screen, screen.row, screen.column, code);
    ++screen.column;
}

// Echo mode off, standard output redirected: the bytes go out as they are,
// line ends as CR LF, and the column is counted on that output. They wait
// for the operation's end, which writes them all at once.
void WriteRedirected(Console& console, uint8_t byte)
{
    ScreenState& screen = console.screen;
    // Without a display the bytes are dropped, but the column is still counted because PrintLine
    // relies on it.
    if (console.display) {
        if (byte == 13 || byte == 10)
            console.pending_output += "\r\n";
        else if (byte != 0)
            console.pending_output += static_cast<char>(byte);
    }
    // A tab moves the count to the next stop: columns 1 to 8 all give 9, and 9 gives 17.
    if (byte >= 10 && byte <= 13)
        screen.output_column = 1;
    else if (byte == 9)
        screen.output_column = (screen.output_column - 1) / kTabWidth * kTabWidth + kTabWidth + 1;
    else
        ++screen.output_column;
}

// Echo mode off, on the display: the control bytes act, the rest is shown.
void WriteToScreen(Console& console, uint8_t byte)
{
    ScreenState& screen = console.screen;
    switch (byte) {
    case 13:
    case 10:
        ModelLineEnd(screen);
        break;
    case 7:
        SoundBell(console);
        break;
    case 9:
        // At least one blank is written, so a tab on a stop goes on to the next: from column 1 it
        // writes eight and ends at 9. From column 73 it ends at 81, with the wrap still to come.
        do {
            PrintableChar(screen, kBlank);
        } while ((screen.column - 1) % kTabWidth != 0);
        break;
    case 11:
        screen.row = 1;
        screen.column = 1;
        break;
    case 12:
        // Clears the text area only; the bottom row keeps its content, unlike in ClearScreen.
        FillRows(screen, 1, kTextAreaRows);
        screen.row = 1;
        screen.column = 1;
        break;
    case 28:
        // From column 80, or from 81 with a wrap pending, the cursor goes to the start of the next
        // row; on the last text row it stays.
        if (screen.column < kScreenColumns) {
            ++screen.column;
        } else if (screen.row < kTextAreaRows) {
            ++screen.row;
            screen.column = 1;
        }
        break;
    case 29:
        if (screen.column > 1) {
            --screen.column;
        } else if (screen.row >= 2 && screen.row <= kTextAreaRows) {
            --screen.row;
            screen.column = kScreenColumns;
        }
        break;
    case 30:
        if (screen.row >= 2 && screen.row <= kTextAreaRows) --screen.row;
        break;
    case 31:
        if (screen.row < kTextAreaRows) ++screen.row;
        break;
    default:
        PrintableChar(screen, byte);
        break;
    }
}

// Echo mode on: only 13 acts; 255 is a prefix that makes the next byte
// ordinary, so a 255 is shown by sending it twice.
void WriteEcho(ScreenState& screen, uint8_t byte)
{
    // The flag is kept in the screen state, so a prefix and the byte it applies to may come in
    // separate calls.
    if (screen.echo_prefix) {
        screen.echo_prefix = false;
    } else if (byte == 255) {
        screen.echo_prefix = true;
        return;
    }
    if (byte == 13)
        ModelLineEnd(screen);
    else
        PrintableChar(screen, byte);
}

bool WritesToOutput(const ScreenState& screen) { return !screen.output_to_display && !screen.echo; }

}  // namespace

// Moves the text rows up by one and blanks the last, leaving the cursor's row to the caller. The
// forward copy may overlap because its target lies before its source.
void ScrollTextArea(ScreenState& screen)
{
    constexpr int kRowBytes = kScreenColumns * 2;
    std::copy(screen.cells.begin() + kRowBytes, screen.cells.begin() + kTextAreaRows * kRowBytes,
              screen.cells.begin());
    FillRows(screen, kTextAreaRows, kTextAreaRows);
    ++screen.scrolls;
}

void WriteCell(ScreenState& screen, int row, int column, uint8_t code)
{
    const int at = CellOffset(row, column);
    screen.cells[static_cast<size_t>(at)] = code;
    // The cell takes the attribute in force now, so a later colour change leaves it as it is.
    screen.cells[static_cast<size_t>(at) + 1] = screen.attribute;
}

// Carries out the scroll StartConsole put off, once, before anything is written. Operations that
// change the screen call this first and Present last.
void BeginOperation(Console& console)
{
    ScreenState& screen = console.screen;
    if (screen.scroll_pending) {
        screen.scroll_pending = false;
        ScrollTextArea(screen);
    }
    screen.cursor_shown = false;
}

void EmitChar(Console& console, uint8_t byte)
{
    ScreenState& screen = console.screen;
    // Echo is tested first, so echoed text reaches the screen even when standard output is
    // redirected.
    if (screen.echo)
        WriteEcho(screen, byte);
    else if (!screen.output_to_display)
        WriteRedirected(console, byte);
    else
        WriteToScreen(console, byte);
}

void EmitText(Console& console, std::string_view text)
{
    for (const char c : text) EmitChar(console, static_cast<uint8_t>(c));
}

void StartConsole(Console& console, int display_row, int display_column)
{
    ScreenState& screen = console.screen;
    // A buffer nobody filled (all zero) stands for a display of unknown content.
    const bool unknown = std::all_of(screen.cells.begin(), screen.cells.end(), [](uint8_t b) { return b == 0; });
    const auto cells = screen.cells;
    // Everything but the cells goes back to its defaults, so they are copied out first, and a
    // blank fill below uses the default attribute.
    screen = ScreenState{};
    screen.cells = cells;
    if (unknown) FillRows(screen, 1, kScreenRows);

    screen.row = std::clamp(display_row, 1, kScreenRows);
    screen.column = std::clamp(display_column, 1, kScreenColumns);
    // A cursor found on the bottom row is moved into the text area, and the scroll that makes room
    // for it waits for the first operation.
    if (screen.row == kBottomRow) {
        screen.row = kTextAreaRows;
        screen.scroll_pending = true;
    }
    screen.output_to_display = console.output_is_console;
}

void ClearScreen(Console& console)
{
    BeginOperation(console);
    ScreenState& screen = console.screen;
    FillRows(screen, 1, kScreenRows);
    // The fill has just wiped the bottom row, so the numbers are drawn again.
    if (screen.function_key_line) DrawFunctionKeyLine(screen);
    screen.row = 1;
    screen.column = 1;
    Present(console);
}

void MoveCursor(Console& console, int row, int column, SourceSite site)
{
    // While the function key line is on, the bottom row is out of reach. The check comes before
    // BeginOperation, so a refused move leaves the screen state untouched.
    const int last_row = console.screen.function_key_line ? kTextAreaRows : kScreenRows;
    if (row < 1 || row > last_row || column < 1 || column > kScreenColumns)
        FailRun(Message::IllegalFunctionCall, site);
    BeginOperation(console);
    console.screen.row = row;
    console.screen.column = column;
    Present(console);
}

void SetForeground(Console& console, int colour, SourceSite site)
{
    if (colour < 0 || colour >= kColours) FailRun(Message::IllegalFunctionCall, site);
    BeginOperation(console);
    ScreenState& screen = console.screen;
    screen.foreground = colour;
    screen.attribute = AttributeOf(colour);
    Present(console);
}

void PutChar(Console& console, uint8_t byte)
{
    BeginOperation(console);
    EmitChar(console, byte);
    Present(console);
}

void PrintText(Console& console, std::string_view text)
{
    BeginOperation(console);
    EmitText(console, text);
    Present(console);
}

// Starts a new line first when the text would not fit in the rest of the current one. At column 71
// ten cells are left: ten characters stay, eleven go to the next line. At column 1 no extra line
// end is written, however long the text.
void PrintLine(Console& console, std::string_view text)
{
    constexpr size_t kNeverFits = 256;
    BeginOperation(console);
    const ScreenState& screen = console.screen;
    // The column comes from wherever the text will go: the redirected output or the screen.
    const int column = WritesToOutput(screen) ? screen.output_column : screen.column;
    const int cells_left = kScreenColumns - (column - 1);
    const bool too_long = text.size() >= kNeverFits || static_cast<int>(text.size()) > cells_left;
    if (!text.empty() && too_long && column != 1) EmitChar(console, 13);
    EmitText(console, text);
    EmitChar(console, 13);
    Present(console);
}

void LineEnd(Console& console) { ModelLineEnd(console.screen); }

// Clamps instead of failing as MoveCursor does, and so never leaves the column at 81. Nothing is
// shown until Present.
void PlaceCursor(Console& console, int row, int column)
{
    console.screen.row = std::clamp(row, 1, kScreenRows);
    console.screen.column = std::clamp(column, 1, kScreenColumns);
}

void ShowCursor(Console& console, CursorShape shape)
{
    console.screen.cursor_shown = true;
    console.screen.cursor_shape = shape;
}

void HideCursor(Console& console) { console.screen.cursor_shown = false; }

void SetEcho(Console& console, bool on)
{
    console.screen.echo = on;
    // A prefix still waiting for its byte is dropped, so it cannot affect text sent after the
    // switch.
    console.screen.echo_prefix = false;
}

void SoundBell(Console& console)
{
    // The bell goes straight to the display without waiting for Present.
    if (console.display) console.display->Bell();
}

namespace {

DisplayFrame FrameOf(const ScreenState& screen)
{
    DisplayFrame frame;
    // The frame points at the screen's own cells rather than copying them, so it must not outlive
    // the screen state.
    frame.cells = screen.cells.data();
    frame.cursor_row = screen.row;
    frame.cursor_column = screen.column;
    frame.cursor_shown = screen.cursor_shown;
    frame.cursor_shape = screen.cursor_shape;
    frame.scrolls = screen.scrolls;
    return frame;
}

}  // namespace

// Hands the frame to Adopt instead of Show, and leaves any pending output for the next Present.
void AdoptDisplayCursor(Console& console, int row, int column)
{
    PlaceCursor(console, row, column);
    if (console.display) console.display->Adopt(FrameOf(console.screen));
}

void Present(Console& console)
{
    if (!console.display) return;
    // Redirected bytes gathered during the operation go out in one write before the frame is
    // shown, then the buffer is emptied so that they are not sent twice.
    if (!console.pending_output.empty()) {
        const std::string& out = console.pending_output;
        console.display->WriteOutput(reinterpret_cast<const uint8_t*>(out.data()), out.size());
        console.pending_output.clear();
    }
    console.display->Show(FrameOf(console.screen));
}

}  // namespace talvorin
