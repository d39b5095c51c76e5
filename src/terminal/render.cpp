// The renderer: terminal bytes for the changes of the cell buffer, from the terminal's capabilities.
#include "terminal/render.h"

#include <algorithm>
#include <cstring>

#include "common/charset.h"
#include "terminal/cursor_moves.h"

namespace talvorin {

namespace {

// PC colour number (0 to 7) to ANSI colour number: the PC counts blue, green,
// red in its bits, ANSI red, green, blue.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kCells = kScreenRows * kScreenColumns;

// Codes that show as a space: NUL, the space and the non-breaking space.
bool ShowsAsSpace(uint8_t code) { return code == 0 || code == ' ' || code == 0xFF; }

}  // namespace

std::string RestoreBytes(const TerminalCaps& caps, int terminal_rows, int row, int column)
{
    std::string out = caps.sgr0;
    const bool place = row > 0;
    if (!caps.csr.empty() && terminal_rows > 0) {
        // Setting the scroll region homes the cursor: keep it where it is.
        if (!place) out += caps.sc;
        out += FormatCap(caps.padding, caps.csr, 0, terminal_rows - 1);
        if (!place) out += caps.rc;
    }
    if (place)
        out += FormatCap(caps.padding, caps.cup, row - 1, std::clamp(column, 1, kScreenColumns) - 1);
    out += caps.cnorm;
    out += caps.cursor_shape_reset;
    out += caps.rmkx;
    return out;
}

std::string RenderWholeScreen(const TerminalCaps& caps, const uint8_t* cells)
{
    Renderer renderer(caps);
    DisplayFrame frame;
    frame.cells = cells;
    std::string out;
    renderer.DrawCells(frame, out);
    out += caps.sgr0;
    return out;
}

Renderer::Renderer(const TerminalCaps& caps) : caps_(caps)
{
    drawn_.fill(kUnknownCell);
    for (int i = 0; i < 16; ++i) setaf_[i] = FormatCap(caps_.padding, caps_.setaf, i);
    for (int i = 0; i < 8; ++i) setab_[i] = FormatCap(caps_.padding, caps_.setab, i);
}

std::string Renderer::Show(const DisplayFrame& frame)
{
    if (!painted_) return Repaint(frame);
    std::string out;
    HideIfNeeded(frame, out);
    ScrollHint(frame, out);
    if (TrustsClear() && ChangedCells(frame) >= kScreenColumns) {
        // Many cells change: the terminal's own clear may come cheaper than
        // drawing each of them. Both ways are tried on copies; the shorter wins.
        Renderer drawing = *this;
        std::string drawn;
        drawing.DrawCells(frame, drawn);
        Renderer clearing = *this;
        std::string cleared;
        clearing.ClearTo(MostCommonBlank(frame), cleared);
        clearing.DrawCells(frame, cleared);
        const bool clear = cleared.size() < drawn.size();
        *this = clear ? std::move(clearing) : std::move(drawing);
        out += clear ? cleared : drawn;
    } else {
        DrawCells(frame, out);
    }
    DrawCursor(frame, out);
    return out;
}

std::string Renderer::Repaint(const DisplayFrame& frame)
{
    std::string out;
    ForgetModes();
    HideIfNeeded(frame, out);
    // Clear the whole terminal, larger than the screen or not: in the blank
    // the frame has most where the terminal clears in the pen, else to black.
    ClearTo(ErasesInPen() ? MostCommonBlank(frame) : 0x07, out);
    scrolls_ = frame.scrolls;
    painted_ = true;
    DrawCells(frame, out);
    DrawCursor(frame, out);
    return out;
}

void Renderer::Adopt(const DisplayFrame& frame)
{
    for (int i = 0; i < kCells; ++i) drawn_[i] = frame.cells[2 * i] | frame.cells[2 * i + 1] << 8;
    scrolls_ = frame.scrolls;
    painted_ = true;
    ForgetModes();
}

void Renderer::UseUtf8Glyphs()
{
    if (caps_.utf8) return;
    caps_.utf8 = true;
    for (int& drawn : drawn_) {
        if (drawn == kUnknownCell) continue;
        const auto code = static_cast<uint8_t>(drawn & 0xFF);
        // Blanks and printable ASCII look the same either way.
        if (!ShowsAsSpace(code) && (code < 0x20 || code >= 0x7F)) drawn = kUnknownCell;
    }
}

void Renderer::ForgetModes()
{
    pen_ = Pen{};
    cursor_known_ = false;
    visible_ = -1;
    shape_ = -1;
}

std::string Renderer::UseAttribute(uint8_t attribute)
{
    std::string out;
    SetPen(attribute, out);
    return out;
}

std::string Renderer::PlaceShownCursor(int row, int column, CursorShape shape)
{
    std::string out;
    const int r = std::clamp(row, 1, kScreenRows);
    const int c = std::clamp(column, 1, kScreenColumns);
    MoveTo(r, c, out);
    if (visible_ != 1) {
        out += caps_.cnorm;
        visible_ = 1;
        // Where the normal cursor is the overwrite shape, showing it has set it.
        const bool normal_is_underline = !caps_.cnorm.empty() && caps_.cursor_underline == caps_.cnorm;
        shape_ = normal_is_underline ? static_cast<int>(CursorShape::Underline) : -1;
    }
    if (shape_ != static_cast<int>(shape)) {
        out += shape == CursorShape::Underline ? caps_.cursor_underline : caps_.cursor_half_block;
        shape_ = static_cast<int>(shape);
    }
    return out;
}

void Renderer::HideIfNeeded(const DisplayFrame& frame, std::string& out)
{
    if (frame.cursor_shown || visible_ == 0) return;
    out += caps_.civis;
    visible_ = 0;
    shape_ = -1;  // hiding may change the shape (the Linux console hides by size)
}

void Renderer::DrawCursor(const DisplayFrame& frame, std::string& out)
{
    if (!frame.cursor_shown) return;
    const int row = std::clamp(frame.cursor_row, 1, kScreenRows);
    const int column = std::clamp(frame.cursor_column, 1, kScreenColumns);
    MoveTo(row, column, out);
    out += PlaceShownCursor(row, column, frame.cursor_shape);
}

void Renderer::ScrollHint(const DisplayFrame& frame, std::string& out)
{
    const uint32_t count = frame.scrolls - scrolls_;
    scrolls_ = frame.scrolls;
    if (count == 0) return;
    if (count >= kTextAreaRows) {
        // All of rows 1 to 24 are new: draw them afresh.
        std::fill(drawn_.begin(), drawn_.begin() + kTextAreaRows * kScreenColumns, kUnknownCell);
        return;
    }
    // Without a scroll region (or the terminal's height) the plain diff does it.
    if (caps_.csr.empty() || caps_.ind.empty() || terminal_rows_ <= 0) return;

    const int k = static_cast<int>(count);
    // Where the terminal erases in the current background, scroll in the
    // model's new blank rows directly: their attribute is that of row 24.
    if (ErasesInPen()) SetPen(frame.cells[(kTextAreaRows - 1) * kScreenColumns * 2 + 1], out);
    out += FormatCap(caps_.padding, caps_.csr, 0, kTextAreaRows - 1);
    out += FormatCap(caps_.padding, caps_.cup, kTextAreaRows - 1, 0);
    for (int i = 0; i < k; ++i) out += caps_.ind;
    out += FormatCap(caps_.padding, caps_.csr, 0, std::max(terminal_rows_, kScreenRows) - 1);
    cursor_known_ = false;

    std::copy(drawn_.begin() + k * kScreenColumns, drawn_.begin() + kTextAreaRows * kScreenColumns,
              drawn_.begin());
    // The rows scrolled in are erased by the terminal.
    std::fill(drawn_.begin() + (kTextAreaRows - k) * kScreenColumns,
              drawn_.begin() + kTextAreaRows * kScreenColumns, ErasedCell());
}

bool Renderer::Matches(int drawn, uint8_t code, uint8_t attribute) const
{
    if (drawn == kUnknownCell) return false;
    const auto shown = static_cast<uint8_t>(drawn & 0xFF);
    // The blanks all show as a space; without backgrounds, in every attribute alike.
    const bool blanks = ShowsAsSpace(shown) && ShowsAsSpace(code);
    if (blanks && !ShowsBackgrounds()) return true;
    return (drawn >> 8) == attribute && (shown == code || blanks);
}

bool Renderer::ShowsBackgrounds() const { return caps_.colors >= 8 && !caps_.setab.empty(); }

bool Renderer::ErasesInPen() const { return caps_.bce && !caps_.setab.empty(); }

bool Renderer::TrustsClear() const { return !caps_.clear.empty() && (ErasesInPen() || !ShowsBackgrounds()); }

int Renderer::ErasedCell() const
{
    if (ErasesInPen()) return ' ' | pen_.attribute << 8;
    if (!ShowsBackgrounds()) return ' ' | 0x07 << 8;
    return kUnknownCell;
}

int Renderer::ChangedCells(const DisplayFrame& frame) const
{
    int changed = 0;
    for (int i = 0; i < kCells; ++i) changed += Matches(drawn_[i], frame.cells[2 * i], frame.cells[2 * i + 1]) ? 0 : 1;
    return changed;
}

uint8_t Renderer::MostCommonBlank(const DisplayFrame& frame)
{
    std::array<int, 256> count{};
    for (int i = 0; i < kCells; ++i) {
        if (ShowsAsSpace(frame.cells[2 * i])) ++count[frame.cells[2 * i + 1]];
    }
    return static_cast<uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

void Renderer::ClearTo(uint8_t attribute, std::string& out)
{
    SetPen(attribute, out);
    out += caps_.clear;
    drawn_.fill(caps_.clear.empty() ? kUnknownCell : ErasedCell());
    cursor_known_ = !caps_.clear.empty();
    cursor_row_ = 1;
    cursor_column_ = 1;
}

void Renderer::DrawCells(const DisplayFrame& frame, std::string& out)
{
    const uint8_t* cells = frame.cells;
    for (int i = 0; i < kCells; ++i) {
        const uint8_t code = cells[2 * i];
        const uint8_t attribute = cells[2 * i + 1];
        if (!Matches(drawn_[i], code, attribute)) DrawCell(i, code, attribute, out);
    }
}

void Renderer::DrawCell(int i, uint8_t code, uint8_t attribute, std::string& out)
{
    const int row = i / kScreenColumns + 1;
    const int column = i % kScreenColumns + 1;
    MoveTo(row, column, out);
    SetPen(attribute, out);
    AppendGlyph(code, out);
    drawn_[i] = code | attribute << 8;
    // After column 80 the terminal may be waiting to wrap: place anew.
    if (column == kScreenColumns)
        cursor_known_ = false;
    else
        cursor_column_ = column + 1;
}

std::string Renderer::RewriteRun(int row, int from, int to) const
{
    // Writing cells again moves right as well as a cursor move does where
    // each of them was drawn in the current pen.
    constexpr int kLongestRewrite = 12;
    if (!pen_.known || to <= from || to - from > kLongestRewrite) return {};
    std::string run;
    for (int i = (row - 1) * kScreenColumns + from - 1; i < (row - 1) * kScreenColumns + to - 1; ++i) {
        const int drawn = drawn_[i];
        if (drawn == kUnknownCell || (drawn >> 8) != pen_.attribute) return {};
        AppendGlyph(static_cast<uint8_t>(drawn & 0xFF), run);
    }
    return run;
}

void Renderer::MoveTo(int row, int column, std::string& out)
{
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
    const std::string rewrite = cursor_known_ && cursor_row_ == row ? RewriteRun(row, cursor_column_, column) : "";
    out += CheapestMove(caps_, cursor_known_ ? cursor_row_ : 0, cursor_column_, row, column, rewrite);
    cursor_known_ = true;
    cursor_row_ = row;
    cursor_column_ = column;
}

void Renderer::SetPen(uint8_t attribute, std::string& out)
{
    if (pen_.known && pen_.attribute == attribute) return;
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    const bool blink = (attribute & 0x80) != 0 && !caps_.blink.empty();
    const bool bright = fg >= 8;
    const bool many_colours = caps_.colors >= 16;
    const int fg_index = kAnsiOf[fg & 7] + (bright && many_colours ? 8 : 0);
    const bool bold = bright && !many_colours && !caps_.bold.empty();
    const int bg_index = kAnsiOf[bg];

    // Bold and blink are only turned off by resetting everything.
    if (!pen_.known || (pen_.bold && !bold) || (pen_.blink && !blink)) {
        out += caps_.sgr0;
        pen_ = Pen{};
        pen_.known = true;
    }
    if (bold && !pen_.bold) out += caps_.bold;
    if (blink && !pen_.blink) out += caps_.blink;
    if (caps_.colors >= 8) {
        if (fg_index != pen_.fg_index) out += setaf_[fg_index];
        if (bg_index != pen_.bg_index) out += setab_[bg_index];
    }
    pen_.fg_index = fg_index;
    pen_.bg_index = bg_index;
    pen_.bold = bold;
    pen_.blink = blink;
    pen_.attribute = attribute;
}

void Renderer::AppendGlyph(uint8_t code, std::string& out) const
{
    if (!caps_.utf8) {
        out += PcAsciiStandIn(code);
    } else if (ShowsAsSpace(code)) {
        out += ' ';
    } else {
        AppendUtf8(out, PcGlyph(code));
    }
}

}  // namespace talvorin
