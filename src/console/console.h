// The 80x25 colour text screen as a pure model: cells, cursor, current
// attribute, line ends and scrolling of rows 1 to 24, screen images and the
// timed pause. A Display shows the model; a Keyboard ends the pause.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/text.h"
#include "console/display.h"
#include "console/handover.h"
#include "console/keyboard.h"

namespace talvorin {

struct ScreenState {
    std::array<uint8_t, kCellBufferBytes> cells{};  // character, attribute per cell
    int row = 1;                                     // 1..25
    int column = 1;                                  // 1..81 (81: row just filled)
    int foreground = 7;                              // 0..31
    uint8_t attribute = 0x07;
    bool cursor_shown = false;
    CursorShape cursor_shape = CursorShape::Underline;
    bool echo = false;
    bool function_key_line = false;
    bool output_to_display = true;   // false: standard output is redirected
    int output_column = 1;           // column counted on redirected output
    bool scroll_pending = false;     // cursor was found on row 25 at start
    bool echo_prefix = false;        // echo mode: a 255 prefix was just seen
    uint32_t scrolls = 0;            // scrolls of rows 1 to 24 so far
};

struct Console {
    ScreenState screen;
    Display* display = nullptr;
    Keyboard* keyboard = nullptr;
    TerminalHandover* handover = nullptr;  // null where no system command can run
    bool input_is_console = true;          // standard input is the keyboard
    bool output_is_console = true;         // standard output is the display
    std::string pending_output;            // for a redirected standard output, written by Present
};

// Takes the display as found: cursor at (row, column) of the display, attribute
// 0x07, the model's cells as what the display shows (a buffer all zero stands
// for unknown content and is blanked in 0x07).
void StartConsole(Console& console, int display_row, int display_column);

// Operations the flow uses. Those that can fail name their caller's site.
void ClearScreen(Console& console);
void MoveCursor(Console& console, int row, int column,
                SourceSite site = SourceSite::current());
void SetForeground(Console& console, int colour,
                   SourceSite site = SourceSite::current());
void PrintLine(Console& console, std::string_view text);
void PrintText(Console& console, std::string_view text);
void PutChar(Console& console, uint8_t byte);
void LoadScreenImage(Console& console, const char* file_name,
                     SourceSite site = SourceSite::current());
void TimedPause(Console& console, int32_t seconds);

// Timer ticks a pause of `seconds` waits for; 0 means no limit.
uint32_t PauseTickLimit(int32_t seconds);

// Primitives for answer input and the system command runner.
void LineEnd(Console& console);
void PlaceCursor(Console& console, int row, int column);  // 1..25, 1..80, unchecked
void ShowCursor(Console& console, CursorShape shape);
void HideCursor(Console& console);
void SetEcho(Console& console, bool on);
void SoundBell(Console& console);
void AdoptDisplayCursor(Console& console, int row, int column);  // after a command
// Makes the display show the model now, and writes what waits for a
// redirected standard output in one piece.
void Present(Console& console);

}  // namespace talvorin
