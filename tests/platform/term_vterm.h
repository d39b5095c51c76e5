// A libvterm terminal for the renderer and session tests: feed it bytes, then
// read back what a person would see (glyphs, PC colours, the cursor mark).
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

namespace talvorin::testing {

class VtScreen {
public:
    explicit VtScreen(int rows = 25, int columns = 80) : rows_(rows), columns_(columns)
    {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &VtScreen::OnProp;
        callbacks_.bell = &VtScreen::OnBell;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(vt_, &VtScreen::OnOutput, this);
    }
    ~VtScreen() { vterm_free(vt_); }
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void Feed(std::string_view bytes)
    {
        if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
    }

    void Resize(int rows, int columns)
    {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
    }

    // What the terminal sent back (answers to requests such as \E[6n).
    std::string TakeReplies()
    {
        std::string r;
        r.swap(replies_);
        return r;
    }

    VTermScreenCell Cell(int row, int column) const
    {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }

    // The character shown (never-written and erased cells read as a space).
    char32_t Glyph(int row, int column) const
    {
        const char32_t ch = Cell(row, column).chars[0];
        return ch == 0 ? U' ' : ch;
    }

    // The PC foreground (0..15) shown: an indexed colour, made bright by bold
    // on 8-colour terminals. -1 for the terminal's default colour.
    int Foreground(int row, int column) const
    {
        const VTermScreenCell cell = Cell(row, column);
        if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
        int index = cell.fg.indexed.idx;
        if (index > 15) return -1;
        if (index < 8 && cell.attrs.bold) index += 8;
        return PcColourOf(index);
    }

    // The PC background (0..7) shown; -1 for the default colour or a bright one.
    int Background(int row, int column) const
    {
        const VTermScreenCell cell = Cell(row, column);
        if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) || !VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
        const int index = cell.bg.indexed.idx;
        return index < 8 ? PcColourOf(index) : -1;
    }

    bool Blinks(int row, int column) const { return Cell(row, column).attrs.blink != 0; }

    // The PC attribute the cell shows, or -1 when a default colour is in it.
    int Attribute(int row, int column) const
    {
        const int fg = Foreground(row, column);
        const int bg = Background(row, column);
        if (fg < 0 || bg < 0) return -1;
        return fg | bg << 4 | (Blinks(row, column) ? 0x80 : 0);
    }

    // Row text in ASCII ('?' for anything else), trailing blanks kept.
    std::string RowText(int row) const
    {
        std::string text;
        for (int c = 1; c <= columns_; ++c) {
            const char32_t ch = Glyph(row, c);
            text += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        return text;
    }

    int cursor_row() const { return CursorPos().row + 1; }
    int cursor_column() const { return CursorPos().col + 1; }
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }
    int bells() const { return bells_; }

private:
    static int PcColourOf(int ansi)
    {
        static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        return kPc[ansi & 7] | (ansi & 8);
    }

    VTermPos CursorPos() const
    {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    static int OnProp(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<VtScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
        return 1;
    }

    static int OnBell(void* user)
    {
        ++static_cast<VtScreen*>(user)->bells_;
        return 1;
    }

    static void OnOutput(const char* bytes, size_t count, void* user)
    {
        static_cast<VtScreen*>(user)->replies_.append(bytes, count);
    }

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool cursor_visible_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    int bells_ = 0;
    std::string replies_;
};

}  // namespace talvorin::testing
