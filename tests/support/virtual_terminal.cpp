// The terminal emulator the terminal tests look through, and its one colour mapping.
#include "support/virtual_terminal.h"

#include <cstdint>
#include <cstdio>

#include "common/charset.h"

namespace talvorin::testing {

namespace {

// Runs program output through a libvterm screen and reads the result back as cells, text and
// cursor state. Feed drives the parser, and libvterm calls the static On functions from inside it,
// which update the counters, cursor properties and replies_ of the object passed as user data.
// Rows and columns count from 1 here and from 0 in libvterm, so the readers convert. The colour
// functions share this table, which is its own inverse (1 gives 4, and 4 gives 1), so one table
// serves both directions.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ColourIndex(const VTermColor& colour, bool foreground)
{
    // The default flag is tested first because a default colour also carries an ordinary colour
    // type, which would otherwise decide the result.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;
}

CursorLook LookOf(int shape)
{
    switch (shape) {
    case VTERM_PROP_CURSORSHAPE_UNDERLINE:
        return CursorLook::Underline;
    case VTERM_PROP_CURSORSHAPE_BAR_LEFT:
        return CursorLook::Bar;
    default:
        return CursorLook::Block;
    }
}

}  // namespace

std::string ScreenCell::Utf8() const
{
    std::string out;
    AppendUtf8(out, ch);
    return out;
}

const char* CursorLookName(CursorLook look)
{
    switch (look) {
    case CursorLook::Block:
        return "block";
    case CursorLook::Underline:
        return "underline";
    case CursorLook::Bar:
        return "bar";
    }
    return "?";
}

VirtualTerminal::VirtualTerminal(int rows, int columns, bool utf8) : rows_(rows), columns_(columns), utf8_(utf8)
{
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VirtualTerminal::OnProp;
    callbacks_.bell = &VirtualTerminal::OnBell;
    callbacks_.sb_pushline = &VirtualTerminal::OnPushLine;
    // libvterm keeps the pointer to the callback table, so the table is a member and lives as long
    // as the terminal.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Like a real terminal emulator: the alternate screen exists, so a program
    // that switches to it is seen doing so.
    vterm_screen_enable_altscreen(screen_, 1);
    // The reset announces the initial cursor properties through OnProp, so the callbacks must be
    // in place before it.
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, &VirtualTerminal::OnOutput, this);
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character still to be completed.
size_t CutCharacterLength(std::string_view bytes)
{
    // The whole piece is decoded just to learn where its last character began; the characters
    // themselves are dropped.
    Utf8Reader reader;
    size_t begun = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        char32_t ch = 0;
        // With nothing pending before it, this byte starts a character, which has to be noted
        // before the reader takes it.
        bool fresh = !Utf8Pending(reader);
        if (ReadUtf8Byte(reader, byte, ch) == Utf8Step::Cut) {
            fresh = true;  // the character before it broke off: the byte begins afresh
            ReadUtf8Byte(reader, byte, ch);
        }
        if (fresh) begun = i;
    }
    // For 'a', E2, 82 the last start is index 1 and the reader still waits, so 3 - 1 = 2 bytes are
    // held back. A piece that ends on a complete character gives 0.
    return Utf8Pending(reader) ? bytes.size() - begun : 0;
}

}  // namespace

void VirtualTerminal::Feed(std::string_view bytes)
{
    // In 8-bit mode each byte is complete, so nothing needs holding back.
    if (!utf8_) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        return;
    }
    // Bytes held from the last call go in front, so a character split over several calls is joined
    // once its last byte arrives.
    std::string piece = cut_character_ + std::string(bytes);
    const size_t cut = CutCharacterLength(piece);
    // The tail must be saved before the resize below drops it from the piece.
    cut_character_ = piece.substr(piece.size() - cut);
    piece.resize(piece.size() - cut);
    if (!piece.empty()) vterm_input_write(vt_, piece.data(), piece.size());
}

void VirtualTerminal::Resize(int rows, int columns)
{
    // These sizes bound Cell and the text readers, so they must change together with libvterm's
    // own size.
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

std::string VirtualTerminal::TakeReplies()
{
    std::string taken;
    taken.swap(replies_);
    return taken;
}

std::string VirtualTerminal::KeyBytes(VTermKey key, VTermModifier modifiers)
{
    // libvterm sends key bytes through OnOutput into replies_, the same place as answers to
    // queries. Unread answers are set aside first and put back afterwards, so the result holds the
    // key's bytes alone and TakeReplies loses nothing.
    std::string pending;
    pending.swap(replies_);
    vterm_keyboard_key(vt_, key, modifiers);
    std::string bytes;
    bytes.swap(replies_);
    replies_.swap(pending);
    return bytes;
}

std::string VirtualTerminal::CharBytes(char32_t ch, VTermModifier modifiers)
{
    // Pending replies are kept apart from the typed character as in KeyBytes.
    std::string pending;
    pending.swap(replies_);
    vterm_keyboard_unichar(vt_, static_cast<uint32_t>(ch), modifiers);
    std::string bytes;
    bytes.swap(replies_);
    replies_.swap(pending);
    return bytes;
}

ScreenCell VirtualTerminal::Cell(int row, int column) const
{
    ScreenCell out;
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return out;
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    out.erased = cell.chars[0] == 0;
    // Only the first code point of a cell is read, so combining marks after it do not show in the
    // result.
    out.ch = out.erased ? U' ' : static_cast<char32_t>(cell.chars[0]);
    out.fg = ColourIndex(cell.fg, true);
    out.bg = ColourIndex(cell.bg, false);
    out.bold = cell.attrs.bold != 0;
    out.blink = cell.attrs.blink != 0;
    out.reverse = cell.attrs.reverse != 0;
    // Colour 4 with bold reads as 12 without bold. A default foreground (-1) or one already bright
    // keeps its bold flag.
    if (bold_brightens_ && out.bold && out.fg >= 0 && out.fg < 8) {
        out.fg += 8;
        out.bold = false;
    }
    return out;
}

CursorState VirtualTerminal::Cursor() const
{
    VTermPos pos{};
    // The position comes from libvterm's state layer, while visibility, blinking and shape come
    // from what OnProp last stored.
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    CursorState state;
    state.row = pos.row + 1;
    state.column = pos.col + 1;
    state.visible = cursor_visible_;
    state.blinking = cursor_blink_;
    state.shape = LookOf(cursor_shape_);
    return state;
}

std::string VirtualTerminal::RowText(int row) const
{
    std::string text;
    for (int column = 1; column <= columns_; ++column) AppendUtf8(text, Cell(row, column).ch);
    return text;
}

std::string VirtualTerminal::ScreenText() const
{
    std::string text;
    for (int row = 1; row <= rows_; ++row) {
        std::string line = RowText(row);
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        if (row > 1) text += '\n';
        text += line;
    }
    return text;
}

std::string VirtualTerminal::Dump() const
{
    std::string text;
    for (int row = 1; row <= rows_; ++row) {
        std::string line = RowText(row);
        line.erase(line.find_last_not_of(' ') + 1);
        char number[16];
        std::snprintf(number, sizeof number, "%2d|", row);
        text += number;
        text += line;
        text += '\n';
    }
    const CursorState cursor = Cursor();
    text += "cursor at row " + std::to_string(cursor.row) + ", column " + std::to_string(cursor.column) +
            (cursor.visible ? ", shown as " : ", hidden, ") + CursorLookName(cursor.shape) +
            (cursor.blinking ? ", blinking" : ", steady") + "\n";
    return text;
}

bool VirtualTerminal::TextAt(int row, int column, std::string_view text) const
{
    const std::u32string wanted = DecodeUtf8(text);
    // On 80 columns, three characters at column 78 end at 78 - 1 + 3 = 80 and fit; at column 79
    // they would reach 81. Text is not followed onto the next row.
    if (row < 1 || row > rows_ || column < 1 || column - 1 + static_cast<int>(wanted.size()) > columns_)
        return false;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (Cell(row, column + static_cast<int>(i)).ch != wanted[i]) return false;
    return true;
}

std::optional<std::pair<int, int>> VirtualTerminal::Find(std::string_view text) const
{
    const std::u32string wanted = DecodeUtf8(text);
    for (int row = 1; row <= rows_; ++row) {
        // The row is kept as code points, one for each column, so an index in it plus 1 is the
        // column. In UTF-8 a line-drawing character would shift everything after it.
        std::u32string line;
        for (int column = 1; column <= columns_; ++column) line += Cell(row, column).ch;
        const size_t at = line.find(wanted);
        if (at != std::u32string::npos) return std::make_pair(row, static_cast<int>(at) + 1);
    }
    return std::nullopt;
}

int VirtualTerminal::OnProp(VTermProp prop, VTermValue* value, void* user)
{
    auto* self = static_cast<VirtualTerminal*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self->cursor_visible_ = value->boolean != 0;
        break;
    case VTERM_PROP_CURSORBLINK:
        self->cursor_blink_ = value->boolean != 0;
        break;
    case VTERM_PROP_CURSORSHAPE:
        self->cursor_shape_ = value->number;
        break;
    case VTERM_PROP_ALTSCREEN:
        // Only switching on counts; going back to the main screen arrives with false.
        if (value->boolean) ++self->alternate_entries_;
        break;
    default:
        break;
    }
    // A result of 1 tells libvterm that the property was accepted.
    return 1;
}

int VirtualTerminal::OnBell(void* user)
{
    ++static_cast<VirtualTerminal*>(user)->bells_;
    return 1;
}

int VirtualTerminal::OnPushLine(int, const VTermScreenCell*, void* user)
{
    // libvterm calls this when a line leaves the top of the screen; only the count is kept, not
    // the text.
    ++static_cast<VirtualTerminal*>(user)->scrolled_off_;
    return 1;
}

void VirtualTerminal::OnOutput(const char* bytes, size_t count, void* user)
{
    static_cast<VirtualTerminal*>(user)->replies_.append(bytes, count);
}

std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    Utf8Reader reader;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = 0;
        switch (ReadUtf8Byte(reader, static_cast<uint8_t>(text[i]), ch)) {
        case Utf8Step::Character: out += ch; break;
        case Utf8Step::More: break;
        case Utf8Step::Invalid: out += U'\uFFFD'; break;
        // Cut means that this byte cannot continue the character begun before it. The broken start
        // gives one U+FFFD, and the same byte is then read again with nothing pending.
        case Utf8Step::Cut:
            out += U'\uFFFD';
            --i;  // the byte begins afresh
            break;
        }
    }
    // Text that ends inside a character gives one more U+FFFD for the unfinished part.
    if (Utf8Pending(reader)) out += U'\uFFFD';
    return out;
}

// The low three bits go through the table and bit 3, the bright bit, is carried over: 12 becomes 1
// + 8 = 9. Bits above the fourth are ignored.
int TerminalColourOfPc(int pc) { return kAnsiOfPc[pc & 7] + (pc & 8); }

int PcColourOfTerminal(int index)
{
    if (index < 0 || index > 15) return -1;
    // The mapping swaps bits 0 and 2 both ways.
    return kAnsiOfPc[index & 7] + (index & 8);
}

int PcAttributeOf(const ScreenCell& cell)
{
    if (cell.bold || cell.reverse) return -1;
    const int fg = PcColourOfTerminal(cell.fg);
    const int bg = PcColourOfTerminal(cell.bg);
    // The background has only three bits in the attribute, as bit 7 is blink, so a bright
    // background cannot be expressed. Default and direct colours arrive here as -1.
    if (fg < 0 || bg < 0 || bg > 7) return -1;
    // Terminal foreground 11 is PC 14 and background 4 is PC 1; with blink that makes 14 | 0x10 |
    // 0x80 = 0x9E.
    return fg | bg << 4 | (cell.blink ? 0x80 : 0);
}

bool ShowsPcCell(const ScreenCell& cell, char32_t glyph, uint8_t attribute)
{
    if (cell.ch != glyph || cell.reverse || cell.bold) return false;
    // A default background maps to -1 and so matches no attribute, not even one with a black
    // background.
    if (PcColourOfTerminal(cell.bg) != ((attribute >> 4) & 7)) return false;
    const bool blank = glyph == U' ' || glyph == U'\u00A0';
    // A blank has no ink, so its foreground and blink cannot be seen and may differ from the
    // attribute.
    if (blank) return true;
    return PcColourOfTerminal(cell.fg) == (attribute & 15) && cell.blink == ((attribute & 0x80) != 0);
}

bool LooksLikePcCell(const ScreenCell& cell, uint8_t code, uint8_t attribute)
{
    return ShowsPcCell(cell, PcGlyph(code), attribute);
}

}  // namespace talvorin::testing
