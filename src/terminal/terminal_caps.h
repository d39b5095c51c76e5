// What the renderer and the cursor moves know of one terminal: its capabilities
// from terminfo (or a plain ANSI set), the cursor shapes it takes, and whether
// the locale is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "terminal/terminfo.h"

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
    // where the terminal does not say which shape it had (empty: the terminal
    // shows one shape only).
    std::string cursor_underline;   // overwrite
    std::string cursor_half_block;  // insert
    std::string cursor_shape_reset;
    // The request for the cursor style in use (DECRQSS), where the shapes are
    // DECSCUSR's: its answer is the shape to give back exactly.
    std::string cursor_style_request;
    std::string u7;            // cursor position request
    std::string smkx;          // keypad-transmit mode on: the keys send the entry's strings
    std::string rmkx;          // and off again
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
// for it, the entry cannot place the cursor, or a capability formatted with
// numbers reads a string parameter (%s, %l: a hostile or broken entry, which
// the formatter would follow to any address), `caps` gets a plain ANSI set and
// the result is false.
bool MakeTerminalCaps(const Terminfo& entry, const TerminalSetting& setting, TerminalCaps& caps);

// Whether the screen can be drawn on the terminal of `entry`: it can place the
// cursor, or terminfo does not know it (it then gets the plain ANSI set).
bool CanShowScreen(const Terminfo& entry);

// MakeTerminalCaps for the entry of `term`, read for this call alone. Usable
// from any program; leaves no terminfo state.
bool LoadTerminalCaps(const std::string& term, bool utf8, TerminalCaps& caps);

// Whether the parameterised capability `cap` reads numbers only, as every
// one the program formats must.
bool TakesNumbersOnly(std::string_view cap);

// The ANSI set LoadTerminalCaps falls back on.
TerminalCaps AnsiTerminalCaps(bool utf8);

}  // namespace talvorin
