// Turning the 80x25 cell buffer into terminal bytes. The renderer is pure: it
// only builds strings from the terminal's capabilities (read once from
// terminfo) and remembers what it has drawn, so that each Show sends no more
// than what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/display.h"
#include "platform/terminfo.h"

namespace talvorin {

// What the renderer needs to know about one terminal. Plain strings are ready
// to send (padding handled); parameterised ones are terminfo strings still to
// go through FormatCap with `padding`. An empty string means the terminal has
// no such capability.
struct TerminalCaps {
    std::string term;          // the TERM name the caps were loaded for
    Padding padding;
    bool utf8 = false;         // the locale is UTF-8: PC glyphs, else ASCII stand-ins
    int colors = 8;
    bool bce = false;          // erasing fills with the current background
    std::string cup;           // cursor to (row, column), both counted from 0
    std::string civis;
    std::string cnorm;
    std::string sgr0;
    std::string setaf;
    std::string setab;
    std::string bold;
    std::string blink;
    std::string clear;
    std::string csr;           // scroll region (top, bottom), counted from 0
    std::string ind;
    std::string bel;
    std::string sc;            // save and restore the cursor position
    std::string rc;
    // The cursor mark in each typing mode, and the terminal's own shape back
    // (empty: the terminal shows one shape only).
    std::string cursor_underline;   // overwrite
    std::string cursor_half_block;  // insert
    std::string cursor_shape_reset;
    std::string u7;            // cursor position request
    // Cursor moves besides cup: carriage return, single steps, counted steps
    // (parameter: how many) and to a column or row (counted from 0).
    std::string cr;
    std::string cub1;
    std::string cuf1;
    std::string cuu1;
    std::string cud1;
    std::string cub;
    std::string cuf;
    std::string cuu;
    std::string cud;
    std::string hpa;
    std::string vpa;
};

// Where the terminal is met, besides its entry.
struct TerminalSetting {
    bool utf8 = false;         // the locale is UTF-8
    bool inside_tmux = false;  // TMUX is set: tmux passes the cursor shape on to the terminal outside
};

// The caps of the terminal whose entry is `entry`. When terminfo has no entry
// for it, or the entry cannot place the cursor, `caps` gets a plain ANSI set
// and the result is false.
bool MakeTerminalCaps(const Terminfo& entry, const TerminalSetting& setting, TerminalCaps& caps);

// Whether the screen can be drawn on the terminal of `entry`: it can place the
// cursor, or terminfo does not know it (it then gets the plain ANSI set).
bool CanShowScreen(const Terminfo& entry);

// MakeTerminalCaps for the entry of `term`, read for this call alone. Usable
// from any program; leaves no terminfo state.
bool LoadTerminalCaps(const std::string& term, bool utf8, TerminalCaps& caps);

// The ANSI set LoadTerminalCaps falls back on.
TerminalCaps AnsiTerminalCaps(bool utf8);

// Whether the user's locale (LC_ALL / LC_CTYPE / LANG) names UTF-8. The
// process's own locale is left as it was.
bool LocaleIsUtf8();

// The whole cell buffer (kCellBufferBytes bytes) as terminal bytes: rows 1 to 25
// from the top left of the terminal, each cell in its colours, ending with the
// attributes reset. Nothing is cleared and the cursor is left alone otherwise.
std::string RenderWholeScreen(const TerminalCaps& caps, const uint8_t* cells);

// Bytes that leave the terminal in its own settings: attributes reset, scroll
// region the whole terminal of `terminal_rows` rows (0: height unknown, region
// left alone), the cursor shown in the terminal's own shape. With `row` > 0 the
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
    bool ClearsInPen() const;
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
