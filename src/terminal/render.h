// Turning the 80x25 cell buffer into terminal bytes. The renderer is pure: it
// only builds strings from the terminal's capabilities (read once from
// terminfo) and remembers what it has drawn, so that each Show sends no more
// than what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "console/display.h"
#include "terminal/terminal_caps.h"

namespace talvorin {

// The whole cell buffer (kCellBufferBytes bytes) as terminal bytes: rows 1 to 25
// from the top left of the terminal, each cell in its colours, ending with the
// attributes reset. Nothing is cleared and the cursor is left alone otherwise.
std::string RenderWholeScreen(const TerminalCaps& caps, const uint8_t* cells);

// Bytes that leave the terminal in its own settings: attributes reset, scroll
// region the whole terminal of `terminal_rows` rows (0: height unknown, region
// left alone), the cursor shown in the terminal's own shape, keypad-transmit
// mode off. With `row` > 0 the
// cursor goes to (row, column) (column 81 counts as 80), else it stays put.
std::string RestoreBytes(const TerminalCaps& caps, int terminal_rows, int row = 0, int column = 0);

class Renderer {
public:
    explicit Renderer(const TerminalCaps& caps);

    const TerminalCaps& caps() const { return caps_; }

    // The terminal's height, for resetting the scroll region to all of it
    // (0: unknown; scrolls are then drawn as plain changes).
    void SetTerminalRows(int rows) { terminal_rows_ = rows; }

    // Bytes that bring the terminal from what was last drawn to `frame`.
    // The first Show clears the terminal and paints everything.
    std::string Show(const DisplayFrame& frame);

    // Everything: the terminal cleared to black and every cell drawn.
    std::string Repaint(const DisplayFrame& frame);

    // From now on the terminal shows `frame` (no bytes); the cursor, the
    // attributes and the cursor mark are taken to be unknown.
    void Adopt(const DisplayFrame& frame);

    // Someone else has written to the terminal: attributes, cursor position and
    // cursor mark are unknown, the cells are still taken as drawn.
    void ForgetModes();

    std::string Bell() const { return caps_.bel; }

    // What the terminal has said of itself after the caps were made:
    // `bytes` give its cursor shape back at the end (RestoreBytes)...
    void SetCursorShapeReset(std::string bytes) { caps_.cursor_shape_reset = std::move(bytes); }
    // ...and it decodes UTF-8: the PC glyphs from now on, the cells drawn as
    // stand-ins that differ from their glyph to be drawn again by the next Show.
    void UseUtf8Glyphs();

    // The attributes for `attribute` (what the terminal writes in from now on).
    std::string UseAttribute(uint8_t attribute);

    // The cursor mark alone: the cursor at (row, column) (81 counts as 80),
    // shown in `shape`. Used when the terminal is handed over.
    std::string PlaceShownCursor(int row, int column, CursorShape shape);

private:
    friend std::string RenderWholeScreen(const TerminalCaps& caps, const uint8_t* cells);

    static constexpr int kUnknownCell = -1;

    struct Pen {
        bool known = false;
        int fg_index = -1;  // setaf colour number sent
        int bg_index = -1;  // setab colour number sent
        bool bold = false;
        bool blink = false;
        int attribute = -1;  // PC attribute the pen stands for
    };

    void ScrollHint(const DisplayFrame& frame, std::string& out);
    void DrawCells(const DisplayFrame& frame, std::string& out);
    void DrawCell(int i, uint8_t code, uint8_t attribute, std::string& out);
    void DrawCursor(const DisplayFrame& frame, std::string& out);
    void HideIfNeeded(const DisplayFrame& frame, std::string& out);
    void SetPen(uint8_t attribute, std::string& out);
    void MoveTo(int row, int column, std::string& out);
    std::string RewriteRun(int row, int from, int to) const;
    void AppendGlyph(uint8_t code, std::string& out) const;
    bool Matches(int drawn, uint8_t code, uint8_t attribute) const;
    // Whether blanks show their background: without it every blank looks the
    // same, whatever its attribute.
    bool ShowsBackgrounds() const;
    // Whether the terminal erases (clears, scrolls in rows) in the pen's background (bce).
    bool ErasesInPen() const;
    // Whether a clear leaves blanks that look like the screen's: in the pen
    // where it erases in the pen, and everywhere on a terminal without
    // backgrounds, whose erased cells are the plain blanks its screen shows.
    bool TrustsClear() const;
    // What the terminal's erase leaves in a cell as this renderer keeps it:
    // a blank where it looks like one of the screen's, else unknown (the
    // terminal's own colours, which the screen never uses).
    int ErasedCell() const;
    int ChangedCells(const DisplayFrame& frame) const;
    static uint8_t MostCommonBlank(const DisplayFrame& frame);
    void ClearTo(uint8_t attribute, std::string& out);

    TerminalCaps caps_;
    std::array<std::string, 16> setaf_;  // formatted once: a repaint needs them often
    std::array<std::string, 8> setab_;
    int terminal_rows_ = kScreenRows;
    bool painted_ = false;
    std::array<int, kScreenRows * kScreenColumns> drawn_{};
    uint32_t scrolls_ = 0;
    Pen pen_;
    bool cursor_known_ = false;
    int cursor_row_ = 1;     // the terminal's cursor, when known
    int cursor_column_ = 1;  // 1..80
    int visible_ = -1;       // cursor mark: -1 unknown, 0 hidden, 1 shown
    int shape_ = -1;         // -1 unknown, else the CursorShape sent
};

}  // namespace talvorin
