// Reading a terminfo entry once, and the output step of every capability.
#include "terminal/terminfo.h"

#include <algorithm>

#include <curses.h>
#include <term.h>

namespace talvorin {

namespace {

// A bit on the line costs 1/baud seconds, a character nine bits (as terminfo counts).
constexpr long kBitsPerCharacter = 9;
// The most delay one capability is given, in tenths of a millisecond: a
// second, far more than any real terminal asks, so that an entry with a huge
// delay cannot flood the line.
constexpr long kMostDelayTenths = 10'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void ReadCapability(const char* name, Terminfo& entry)
{
    const char* text = tigetstr(name);
    if (text != nullptr && text != reinterpret_cast<const char*>(-1)) {
        entry.strings.emplace(name, text);
        return;
    }
    const int number = tigetnum(name);
    if (number >= 0) {
        entry.numbers.emplace(name, number);
        return;
    }
    if (tigetflag(name) > 0) entry.flags.emplace(name);
}

// Length of a delay $<…> at the start of `text` (0: not one) and its length in
// tenths of a millisecond.
size_t DelayAt(std::string_view text, const int affected_lines, long& tenths, bool& mandatory)
{
    if (text.size() < 4 || text[0] != '$' || text[1] != '<') return 0;
    size_t i = 2;
    long whole = 0;
    bool digits = false;
    while (i < text.size() && IsDigit(text[i])) {
        if (whole < 100000) whole = whole * 10 + (text[i] - '0');
        digits = true;
        ++i;
    }
    long fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && IsDigit(text[i])) {
            fraction = text[i] - '0';
            digits = true;
        }
        while (i < text.size() && IsDigit(text[i])) ++i;
    }
    if (!digits) return 0;
    tenths = whole * 10 + fraction;
    mandatory = false;
    while (i < text.size() && (text[i] == '*' || text[i] == '/')) {
        if (text[i] == '*') tenths *= affected_lines > 0 ? affected_lines : 1;
        else mandatory = true;
        ++i;
    }
    if (i >= text.size() || text[i] != '>') return 0;
    return i + 1;
}

}  // namespace

Terminfo LoadTerminfo(const std::string& term, int baud)
{
    Terminfo entry;
    entry.term = term;
    if (term.empty()) return entry;

    // Read the entry into a terminal of our own and put back whatever was current.
    // A hardcopy terminal is refused (status 1) but still read: it is an entry,
    // only one that cannot place the cursor. Unknown and generic ones leave nothing.
    TERMINAL* const previous = cur_term;
    int status = 0;
    const int result = setupterm(term.c_str(), -1, &status);
    TERMINAL* const mine = cur_term != previous ? cur_term : nullptr;
    if (mine == nullptr || (result != OK && status != 1)) {
        if (mine != nullptr) del_curterm(mine);
        set_curterm(previous);
        return entry;
    }
    entry.found = true;

    for (int i = 0; strnames[i] != nullptr; ++i) ReadCapability(strnames[i], entry);
    for (int i = 0; numnames[i] != nullptr; ++i) ReadCapability(numnames[i], entry);
    for (int i = 0; boolnames[i] != nullptr; ++i) ReadCapability(boolnames[i], entry);
    // The extended names of this entry (kLFT5, Ss, …): flags, numbers, then strings.
    const TERMTYPE& type = mine->type;
    const int extended = type.ext_Booleans + type.ext_Numbers + type.ext_Strings;
    for (int i = 0; i < extended; ++i) ReadCapability(type.ext_Names[i], entry);

    set_curterm(previous);
    del_curterm(mine);

    entry.padding = PaddingOf(entry, baud);
    return entry;
}

std::string_view TerminfoString(const Terminfo& entry, std::string_view name)
{
    const auto it = entry.strings.find(name);
    return it != entry.strings.end() ? std::string_view(it->second) : std::string_view();
}

int TerminfoNumber(const Terminfo& entry, std::string_view name)
{
    const auto it = entry.numbers.find(name);
    return it != entry.numbers.end() ? it->second : -1;
}

bool TerminfoFlag(const Terminfo& entry, std::string_view name) { return entry.flags.find(name) != entry.flags.end(); }

Padding PaddingOf(const Terminfo& entry, int baud)
{
    Padding padding;
    padding.baud = baud > 0 ? baud : 0;
    // Where the terminal has flow control it holds the line itself; otherwise
    // padding counts from pb on (an entry without pb pads at every speed).
    const int padding_baud = TerminfoNumber(entry, "pb");
    padding.needed = !TerminfoFlag(entry, "xon") && padding_baud != 0 && padding.baud >= padding_baud;
    const std::string_view pad = TerminfoString(entry, "pad");
    padding.pad = pad.empty() ? '\0' : pad[0];
    padding.pad_refused = TerminfoFlag(entry, "npc");
    return padding;
}

std::string ApplyPadding(std::string_view text, const Padding& padding, int affected_lines)
{
    std::string out;
    out.reserve(text.size());
    long delay_left = kMostDelayTenths;
    size_t i = 0;
    while (i < text.size()) {
        long tenths = 0;
        bool mandatory = false;
        const size_t length = text[i] == '$' ? DelayAt(text.substr(i), affected_lines, tenths, mandatory) : 0;
        if (length == 0) {
            out += text[i++];
            continue;
        }
        i += length;
        if (!(padding.needed || mandatory) || padding.pad_refused) continue;
        tenths = std::min(tenths, delay_left);
        delay_left -= tenths;
        const long milliseconds = tenths / 10;
        const long count = milliseconds * padding.baud / (kBitsPerCharacter * 1000);
        out.append(static_cast<size_t>(count), padding.pad);
    }
    return out;
}

std::string FormatCap(const Padding& padding, const std::string& cap, int p1)
{
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), p1);
    return s != nullptr ? ApplyPadding(s, padding) : std::string();
}

std::string FormatCap(const Padding& padding, const std::string& cap, int p1, int p2)
{
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), p1, p2);
    return s != nullptr ? ApplyPadding(s, padding) : std::string();
}

}  // namespace talvorin
