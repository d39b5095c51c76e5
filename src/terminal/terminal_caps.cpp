// The terminal's capabilities: read from its terminfo entry, or the plain ANSI set.
#include "terminal/terminal_caps.h"

#include <cstring>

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
// DECRQSS for the cursor style: a terminal that knows it answers ESC P 1 $ r n SP q ESC \\.
constexpr char kCursorStyleRequest[] = "\x1bP$q q\x1b\\";
constexpr char kLinuxUnderline[] = "\x1b[?2c";
constexpr char kLinuxHalfBlock[] = "\x1b[?4c";
constexpr char kLinuxCursorReset[] = "\x1b[?0c";

// The cursor mark's two shapes. Inside tmux DECSCUSR, which tmux hands on to
// the terminal outside whatever TERM says; the Linux console sizes its cursor
// with a sequence of its own; DECSCUSR for the families known to take it; else
// the entry's cursor style, or else its normal and very visible cursor.
void ChooseCursorShapes(const Terminfo& entry, const TerminalSetting& setting, TerminalCaps& caps)
{
    const std::string& term = entry.term;
    std::string style(TerminfoString(entry, "Ss"));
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
        // names, else DECSCUSR 0, the terminal's configured shape (xterm and
        // rxvt blink it whatever their own default).
        caps.cursor_shape_reset = ApplyPadding(TerminfoString(entry, "Se"), caps.padding);
        if (caps.cursor_shape_reset.empty() && decscusr) caps.cursor_shape_reset = kDecscusrReset;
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
    caps.cup = "\x1b[%i%p1%d;%p2%dH";
    caps.civis = "\x1b[?25l";
    caps.cnorm = "\x1b[?25h";
    caps.sgr0 = "\x1b[m";
    caps.setaf = "\x1b[3%p1%dm";
    caps.setab = "\x1b[4%p1%dm";
    caps.bold = "\x1b[1m";
    caps.blink = "\x1b[5m";
    caps.clear = "\x1b[H\x1b[2J";
    caps.csr = "\x1b[%i%p1%d;%p2%dr";
    // One-character strings built by count: g++ 12 warns falsely on the literals.
    caps.ind.assign(1, '\n');
    caps.bel.assign(1, '\a');
    caps.sc = "\x1b" "7";
    caps.rc = "\x1b" "8";
    caps.u7 = "\x1b[6n";
    caps.cr.assign(1, '\r');
    caps.cub1.assign(1, '\b');
    caps.cuf1 = "\x1b[C";
    caps.cuu1 = "\x1b[A";
    caps.cud1 = "\x1b[B";
    caps.cub = "\x1b[%p1%dD";
    caps.cuf = "\x1b[%p1%dC";
    caps.cuu = "\x1b[%p1%dA";
    caps.cud = "\x1b[%p1%dB";
    return caps;
}

bool MakeTerminalCaps(const Terminfo& entry, const TerminalSetting& setting, TerminalCaps& caps)
{
    const bool utf8 = setting.utf8;
    caps = AnsiTerminalCaps(utf8);
    caps.term = entry.term;
    if (!entry.found) {
        // A terminal known by its name alone still gets its cursor shapes.
        ChooseCursorShapes(entry, setting, caps);
        return false;
    }

    TerminalCaps loaded;
    loaded.term = entry.term;
    loaded.utf8 = utf8;
    loaded.padding = entry.padding;
    // Plain strings are padded once here; parameterised ones when formatted.
    const auto plain = [&](const char* name) { return ApplyPadding(TerminfoString(entry, name), entry.padding); };
    const auto parameterised = [&](const char* name) { return std::string(TerminfoString(entry, name)); };
    loaded.cup = parameterised("cup");
    loaded.civis = plain("civis");
    loaded.cnorm = plain("cnorm");
    loaded.sgr0 = plain("sgr0");
    loaded.setaf = parameterised("setaf");
    loaded.setab = parameterised("setab");
    loaded.bold = plain("bold");
    loaded.blink = plain("blink");
    loaded.clear = plain("clear");
    loaded.csr = parameterised("csr");
    loaded.ind = plain("ind");
    loaded.bel = plain("bel");
    loaded.sc = plain("sc");
    loaded.rc = plain("rc");
    loaded.u7 = plain("u7");
    loaded.smkx = plain("smkx");
    loaded.rmkx = plain("rmkx");
    loaded.cr = plain("cr");
    loaded.cub1 = plain("cub1");
    loaded.cuf1 = plain("cuf1");
    loaded.cuu1 = plain("cuu1");
    loaded.cud1 = plain("cud1");
    loaded.cub = parameterised("cub");
    loaded.cuf = parameterised("cuf");
    loaded.cuu = parameterised("cuu");
    loaded.cud = parameterised("cud");
    loaded.hpa = parameterised("hpa");
    loaded.vpa = parameterised("vpa");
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
