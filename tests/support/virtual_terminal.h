// The terminal emulator every terminal test looks through: a libvterm screen
// of a given size (decoding UTF-8, or a terminal of 8-bit characters) that is
// fed what a program or the renderer writes and answers the terminal's
// queries, plus the one reading of its colours as PC colours.
#pragma once

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvorin::testing {

// One cell as a person would see it.
struct ScreenCell {
    char32_t ch = U' ';   // the character shown; erased and never-written cells read as a blank
    bool erased = true;   // nothing was ever written there, or it was erased
    int fg = -1;          // terminal palette index; -1 the terminal's default colour, -2 a direct RGB colour
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;

    std::string Utf8() const;
};

enum class CursorLook { Block, Underline, Bar };

struct CursorState {
    int row = 1;  // 1-based
    int column = 1;
    bool visible = true;
    CursorLook shape = CursorLook::Block;
    bool blinking = true;
};

const char* CursorLookName(CursorLook look);

class VirtualTerminal {
public:
    // `utf8` false: each byte is one character, as on a terminal that does not decode UTF-8.
    explicit VirtualTerminal(int rows = 25, int columns = 80, bool utf8 = true);
    ~VirtualTerminal();
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    // What the program wrote, in pieces as it was read. A character cut
    // between two pieces is held until the rest comes, as a terminal's
    // decoder does (libvterm alone would show it as U+FFFD).
    void Feed(std::string_view bytes);
    void Resize(int rows, int columns);

    // Terminals of 8 colours (the Linux console, a plain xterm) show a bold
    // dark foreground in its bright colour: with this on, such a cell reads
    // as the bright colour and not as bold.
    void SetBoldBrightens(bool on) { bold_brightens_ = on; }

    // What the terminal said back since the last call (answers to \E[6n and the like).
    std::string TakeReplies();

    // The bytes this terminal sends for a key, in its current modes (after
    // \E[?1h the cursor keys come as \EOD and so on).
    std::string KeyBytes(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
    std::string CharBytes(char32_t ch, VTermModifier modifiers = VTERM_MOD_NONE);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // Row and column count from 1. Outside the screen gives an erased cell.
    ScreenCell Cell(int row, int column) const;
    CursorState Cursor() const;

    // The row as UTF-8, every column (erased cells as blanks).
    std::string RowText(int row) const;
    // All rows, trailing blanks removed, joined by '\n'.
    std::string ScreenText() const;
    // For failure messages: numbered rows and the cursor.
    std::string Dump() const;

    // Whether the cells from (row, column) on show `text` (UTF-8).
    bool TextAt(int row, int column, std::string_view text) const;
    // The first place where `text` stands within one row, if any.
    std::optional<std::pair<int, int>> Find(std::string_view text) const;

    int bells() const { return bells_; }
    int lines_scrolled_off() const { return scrolled_off_; }
    // How often the alternate screen was switched on.
    int alternate_screen_entries() const { return alternate_entries_; }

private:
    static int OnProp(VTermProp prop, VTermValue* value, void* user);
    static int OnBell(void* user);
    static int OnPushLine(int columns, const VTermScreenCell* cells, void* user);
    static void OnOutput(const char* bytes, size_t count, void* user);

    int rows_;
    int columns_;
    bool utf8_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool cursor_visible_ = true;
    bool cursor_blink_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool bold_brightens_ = false;
    int bells_ = 0;
    int scrolled_off_ = 0;
    int alternate_entries_ = 0;
    std::string replies_;
    std::string cut_character_;  // the start of a UTF-8 character the last piece ended in
};

// F1 to F12 as libvterm names them.
inline VTermKey FunctionKey(int n) { return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)); }

// UTF-8 text as characters (malformed bytes become U+FFFD).
std::u32string DecodeUtf8(std::string_view text);

// The PC colours (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 light grey, 8-15 the bright ones) as the palette indices of a 256-colour
// terminal (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white, 8-15 bright): what the program sends for each.
int TerminalColourOfPc(int pc);
// The other way; -1 for anything but indices 0 to 15.
int PcColourOfTerminal(int index);

// The PC attribute byte a cell shows on a 256-colour terminal (foreground,
// background and blink), or -1 when its colours are not PC colours (a default
// colour, a bright background, bold or reverse).
int PcAttributeOf(const ScreenCell& cell);

// Whether the cell shows `glyph` in the PC attribute: the background always,
// and where the glyph shows ink (not a blank or a no-break space) the
// foreground and blink too; never bold or reverse.
bool ShowsPcCell(const ScreenCell& cell, char32_t glyph, uint8_t attribute);

// ShowsPcCell with the PC glyph of `code`, as a UTF-8 terminal shows it.
bool LooksLikePcCell(const ScreenCell& cell, uint8_t code, uint8_t attribute);

}  // namespace talvorin::testing
