// The terminal's capabilities: read from its terminfo entry, or the plain ANSI set.
#include "terminal/terminal_caps.h"

#include <cstring>
#include <string_view>

namespace talvorin {

namespace {

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Terminal families known to take DECSCUSR for the cursor style, whatever
// their terminfo entries say (mlterm's names no Ss; kitty's and foot's entries
// are not on every machine).
bool TakesDecscusr(const std::string& term)
{
    for (const char* prefix : {"xterm", "tmux", "rxvt", "vte", "gnome", "konsole", "alacritty", "kitty",
                               "foot", "wezterm", "contour", "mlterm", "st-"}) {
        if (StartsWith(term, prefix)) return true;
    }
    return term == "st";
}

constexpr char kDecscusr[] = "\x1b[%p1%d q";
constexpr char kDecscusrReset[] = "\x1b[0 q";
constexpr char kSteadyBlock[] = "\x1b[2 q";
// DECRQSS for the cursor style: a terminal that knows it answers ESC P 1 $ r n SP q ESC \\.
constexpr char kCursorStyleRequest[] = "\x1bP$q q\x1b\\";
constexpr char kLinuxUnderline[] = "\x1b[?2c";
constexpr char kLinuxHalfBlock[] = "\x1b[?4c";
constexpr char kLinuxCursorReset[] = "\x1b[?0c";

// The cursor a terminal family shows by default, where its entry names no Se
// and the terminal does not answer the cursor style request: rxvt and
// rxvt-unicode show a steady block unless their cursorBlink resource is set,
// which a program on the terminal cannot read. Others: DECSCUSR 0.
std::string DefaultShapeOf(const std::string& term)
{
    return StartsWith(term, "rxvt") ? kSteadyBlock : kDecscusrReset;
}

// Every string capability the renderer and the cursor moves take from the
// entry: where it goes, its terminfo name, what the plain ANSI set has for it
// (none: the set goes without), and whether it takes parameters (formatted
// later, through FormatCap).
struct CapField {
    std::string TerminalCaps::*member;
    const char* name;
    const char* ansi;
    bool parameterised;
};

const CapField kCapFields[] = {
    {&TerminalCaps::cup, "cup", "\x1b[%i%p1%d;%p2%dH", true},
    {&TerminalCaps::civis, "civis", "\x1b[?25l", false},
    {&TerminalCaps::cnorm, "cnorm", "\x1b[?25h", false},
    {&TerminalCaps::sgr0, "sgr0", "\x1b[m", false},
    {&TerminalCaps::setaf, "setaf", "\x1b[3%p1%dm", true},
    {&TerminalCaps::setab, "setab", "\x1b[4%p1%dm", true},
    {&TerminalCaps::bold, "bold", "\x1b[1m", false},
    {&TerminalCaps::blink, "blink", "\x1b[5m", false},
    {&TerminalCaps::clear, "clear", "\x1b[H\x1b[2J", false},
    {&TerminalCaps::csr, "csr", "\x1b[%i%p1%d;%p2%dr", true},
    {&TerminalCaps::ind, "ind", "\n", false},
    {&TerminalCaps::bel, "bel", "\a", false},
    {&TerminalCaps::sc, "sc", "\x1b" "7", false},
    {&TerminalCaps::rc, "rc", "\x1b" "8", false},
    {&TerminalCaps::u7, "u7", "\x1b[6n", false},
    {&TerminalCaps::smkx, "smkx", nullptr, false},
    {&TerminalCaps::rmkx, "rmkx", nullptr, false},
    {&TerminalCaps::cr, "cr", "\r", false},
    {&TerminalCaps::cub1, "cub1", "\b", false},
    {&TerminalCaps::cuf1, "cuf1", "\x1b[C", false},
    {&TerminalCaps::cuu1, "cuu1", "\x1b[A", false},
    {&TerminalCaps::cud1, "cud1", "\x1b[B", false},
    {&TerminalCaps::cub, "cub", "\x1b[%p1%dD", true},
    {&TerminalCaps::cuf, "cuf", "\x1b[%p1%dC", true},
    {&TerminalCaps::cuu, "cuu", "\x1b[%p1%dA", true},
    {&TerminalCaps::cud, "cud", "\x1b[%p1%dB", true},
    {&TerminalCaps::hpa, "hpa", nullptr, true},
    {&TerminalCaps::vpa, "vpa", nullptr, true},
};

// The entry's cursor style, where it takes numbers only ("" otherwise).
std::string_view StyleOf(const Terminfo& entry)
{
    const std::string_view style = TerminfoString(entry, "Ss");
    return TakesNumbersOnly(style) ? style : std::string_view();
}

// Whether every capability formatted with numbers takes numbers only: a
// string parameter there would be read from a number.
bool TrustworthyEntry(const Terminfo& entry)
{
    for (const CapField& field : kCapFields) {
        if (field.parameterised && !TakesNumbersOnly(TerminfoString(entry, field.name))) return false;
    }
    return true;
}

// The cursor mark's two shapes. Inside tmux DECSCUSR, which tmux hands on to
// the terminal outside whatever TERM says; the Linux console sizes its cursor
// with a sequence of its own; DECSCUSR for the families known to take it; else
// the entry's cursor style, or else its normal and very visible cursor.
void ChooseCursorShapes(const Terminfo& entry, const TerminalSetting& setting, TerminalCaps& caps)
{
    const std::string& term = entry.term;
    std::string style(StyleOf(entry));
    if (setting.inside_tmux || TakesDecscusr(term)) {
        style = kDecscusr;
    } else if (StartsWith(term, "linux")) {
        caps.cursor_underline = kLinuxUnderline;
        caps.cursor_half_block = kLinuxHalfBlock;
        caps.cursor_shape_reset = kLinuxCursorReset;
        return;
    }
    if (!style.empty()) {
        caps.cursor_underline = FormatCap(caps.padding, style, 4);
        caps.cursor_half_block = FormatCap(caps.padding, style, 2);
        const bool decscusr = style == kDecscusr;
        if (decscusr) caps.cursor_style_request = kCursorStyleRequest;
        // When the terminal does not say which shape it had: the one its entry
        // names, else the family's own default where it is known, else
        // DECSCUSR 0, the terminal's configured shape (xterm and rxvt blink
        // it whatever their own default).
        caps.cursor_shape_reset = ApplyPadding(TerminfoString(entry, "Se"), caps.padding);
        if (caps.cursor_shape_reset.empty() && decscusr) caps.cursor_shape_reset = DefaultShapeOf(term);
        return;
    }
    const std::string very_visible = ApplyPadding(TerminfoString(entry, "cvvis"), caps.padding);
    if (!very_visible.empty() && very_visible != caps.cnorm) {
        caps.cursor_underline = caps.cnorm;
        caps.cursor_half_block = very_visible;
    }
}

}  // namespace

TerminalCaps AnsiTerminalCaps(bool utf8)
{
    TerminalCaps caps;
    caps.utf8 = utf8;
    caps.colors = 8;
    for (const CapField& field : kCapFields) {
        if (field.ansi != nullptr) caps.*field.member = field.ansi;
    }
    return caps;
}

bool TakesNumbersOnly(std::string_view cap)
{
    for (size_t i = 0; i < cap.size(); ++i) {
        if (cap[i] != '%' || ++i >= cap.size()) continue;
        // %[[:]flags][width[.precision]]conversion: %s prints a string; %l
        // takes a string's length. Both read a string where a number is.
        if (cap[i] == ':') ++i;
        while (i < cap.size() && std::strchr("-+# .0123456789", cap[i]) != nullptr) ++i;
        if (i < cap.size() && (cap[i] == 's' || cap[i] == 'l')) return false;
    }
    return true;
}

bool MakeTerminalCaps(const Terminfo& entry, const TerminalSetting& setting, TerminalCaps& caps)
{
    const bool utf8 = setting.utf8;
    caps = AnsiTerminalCaps(utf8);
    caps.term = entry.term;
    // Not known, or an entry that cannot be trusted with the cursor: the plain
    // ANSI set. A terminal known by its name alone still gets its cursor shapes.
    if (!entry.found || !TrustworthyEntry(entry)) {
        ChooseCursorShapes(entry, setting, caps);
        return false;
    }

    TerminalCaps loaded;
    loaded.term = entry.term;
    loaded.utf8 = utf8;
    loaded.padding = entry.padding;
    // Plain strings are padded once here; parameterised ones when formatted.
    for (const CapField& field : kCapFields) {
        const std::string_view text = TerminfoString(entry, field.name);
        loaded.*field.member = field.parameterised ? std::string(text) : ApplyPadding(text, entry.padding);
    }
    const int colors = TerminfoNumber(entry, "colors");
    loaded.colors = colors > 0 ? colors : 0;
    // tmux erases and scrolls in the current background, as entries with bce
    // say of their terminals, though its own entries do not say so.
    loaded.bce = TerminfoFlag(entry, "bce") || setting.inside_tmux || StartsWith(entry.term, "tmux");

    if (loaded.cup.empty()) return false;  // cannot place the cursor: no use

    ChooseCursorShapes(entry, setting, loaded);
    caps = loaded;
    return true;
}

bool CanShowScreen(const Terminfo& entry) { return !entry.found || !TerminfoString(entry, "cup").empty(); }

bool LoadTerminalCaps(const std::string& term, bool utf8, TerminalCaps& caps)
{
    TerminalSetting setting;
    setting.utf8 = utf8;
    return MakeTerminalCaps(LoadTerminfo(term), setting, caps);
}

}  // namespace talvorin
