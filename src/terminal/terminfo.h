// One terminal's terminfo entry, read once for the whole run: every string,
// number and flag it holds (standard and extended names), and the one step
// that turns a capability into the bytes to send, with its parameters filled
// in and its padding handled as terminfo means it. The renderer and the key
// decoder both take what they need from here.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace talvorin {

// How the delays an entry writes as $<n> (n milliseconds, "*" per line
// affected, "/" even where the terminal has flow control) become bytes.
struct Padding {
    bool needed = false;       // ordinary delays count: no flow control, and the line is at or above pb
    int baud = 0;              // line speed in bits a second (0: unknown, delays cost nothing)
    char pad = '\0';           // the entry's pad character
    bool pad_refused = false;  // the terminal takes no pad characters: delays are dropped
};

struct Terminfo {
    std::string term;  // the name asked for
    bool found = false;  // terminfo has an entry for it
    std::map<std::string, std::string, std::less<>> strings;  // raw, as the entry holds them
    std::map<std::string, int, std::less<>> numbers;
    std::set<std::string, std::less<>> flags;
    Padding padding;
};

// Reads the entry of `term` for a line of `baud` bits a second. An unknown or
// empty name gives an entry with found false and nothing in it. Leaves no
// terminfo state behind (whatever terminal was current stays current).
Terminfo LoadTerminfo(const std::string& term, int baud = 0);

// A capability of the entry: "" (string), -1 (number), false (flag) when absent.
std::string_view TerminfoString(const Terminfo& entry, std::string_view name);
int TerminfoNumber(const Terminfo& entry, std::string_view name);
bool TerminfoFlag(const Terminfo& entry, std::string_view name);

// The padding rule of the entry on a line of `baud` bits a second.
Padding PaddingOf(const Terminfo& entry, int baud);

// `text` with every $<…> delay replaced as `padding` says: the pad character
// as often as the delay lasts at the line's speed, or nothing. The delays of
// one text together last a second at most. Anything that only looks like a
// delay is kept as it is.
std::string ApplyPadding(std::string_view text, const Padding& padding, int affected_lines = 1);

// A parameterised capability formatted and padded ("" when it is absent).
std::string FormatCap(const Padding& padding, const std::string& cap, int p1);
std::string FormatCap(const Padding& padding, const std::string& cap, int p1, int p2);

}  // namespace talvorin
