// The terminfo entry read once for the run, and padding as terminfo means it.
#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/process_run.h"
#include "support/pty_harness.h"
#include "support/terminfo_fixture.h"

// Last: term.h defines many short macros.
#include <curses.h>
#include <term.h>

namespace talvorin {
namespace {

using testing::Printable;

using Numbers = std::map<std::string, int, std::less<>>;

// The numbers but lines and cols, which terminfo takes from the environment
// (LINES, COLUMNS) or supplies where the entry has none.
Numbers WithoutTheSize(Numbers numbers)
{
    // The map is taken by value, so the caller's entry keeps both sizes. Erasing a name that is
    // absent does nothing, so numbers without lines and cols come back unchanged.
    numbers.erase("lines");
    numbers.erase("cols");
    return numbers;
}

// Entries of the test's own, so that every value read can be told from the source.
constexpr char kOwnEntries[] =
    "tv-caps|one capability of every kind,\n"
    "\tam, it#8, colors#16,\n"
    "\tbel=^G, cr=\\r, cup=\\E[%i%p1%d;%p2%dH, kcbt=\\E^I, kf12=\\E[24~,\n"
    "\tAX, U8#1, Ss=\\E[%p1%d q, kLFT5=\\E[1;5D,\n"
    "tv-caps-less|the same with some cancelled, colors@, kf12@, use=tv-caps,\n"
    "tv-paper|a printing terminal, hc, os, cr=\\r,\n";

TEST(Terminfo, ReadsStandardAndExtendedCapabilities)
{
    // The tv- entries exist only in the source text given here, so the fixture has to stand before
    // the first LoadTerminfo, and a fixture that could not be set up ends the test at once.
    testing::TerminfoFixture fixture(kOwnEntries);
    ASSERT_TRUE(fixture.ok());
    using Strings = std::map<std::string, std::string, std::less<>>;
    using Flags = std::set<std::string, std::less<>>;
    const Strings strings = {
        {"bel", "\a"}, {"cr", "\r"}, {"cup", "\x1b[%i%p1%d;%p2%dH"}, {"kcbt", "\x1b\t"}, {"kf12", "\x1b[24~"},
        {"Ss", "\x1b[%p1%d q"}, {"kLFT5", "\x1b[1;5D"},
    };
    // tv-caps-less takes the rest of tv-caps through use= but cancels colors and kf12, so it
    // expects the same maps without those two. A cancelled name must be absent, not present with
    // an empty or negative value.
    struct Case {
        const char* term;
        Strings strings;
        Numbers numbers;
        Flags flags;
    } const cases[] = {
        {"tv-caps", strings, {{"it", 8}, {"colors", 16}, {"U8", 1}}, {"am", "AX"}},
        {"tv-caps-less", [&] { Strings s = strings; s.erase("kf12"); return s; }(), {{"it", 8}, {"U8", 1}}, {"am", "AX"}},
        // Terminfo will not drive a printing terminal, but it is an entry all the same.
        {"tv-paper", {{"cr", "\r"}}, {}, {"hc", "os"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const Terminfo entry = LoadTerminfo(c.term);
        EXPECT_TRUE(entry.found);
        // Whole maps are compared, so a capability too many fails as well as one missing or
        // misread.
        EXPECT_EQ(entry.strings, c.strings);
        EXPECT_EQ(WithoutTheSize(entry.numbers), c.numbers);
        EXPECT_EQ(entry.flags, c.flags);
        // None of the three entries has these names, so this pins what the lookups answer for an
        // absent one: an empty string, -1 and false.
        EXPECT_EQ(TerminfoString(entry, "kLFT3"), "");
        EXPECT_EQ(TerminfoNumber(entry, "pairs"), -1);
        EXPECT_FALSE(TerminfoFlag(entry, "xon"));
    }
}

// One entry as infocmp lists it, every value back in its bytes.
struct Listing {
    // Differing takes both of its maps as one template type, so strings and numbers here must keep
    // the very types that Terminfo uses.
    std::map<std::string, std::string, std::less<>> strings;
    Numbers numbers;
    std::set<std::string, std::less<>> flags;
};

// One pass over the value. Each branch moves i to the last character it has used, and the loop
// then steps past it, so \E[24~ gives the byte 0x1b and then [24~ unchanged.
std::string Unescaped(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A control character is the low five bits of the letter: ^G is 0x47 & 0x1f = 7. ^? has to
        // be singled out, because the mask would make 0x1f of it instead of DEL. A caret that ends
        // the value falls through and is kept as it is.
        if (c == '^' && i + 1 < value.size()) {
            const char next = value[++i];
            out += next == '?' ? '\x7f' : static_cast<char>(next & 0x1f);
            continue;
        }
        // Ordinary characters are copied, and so is a backslash with nothing after it, which keeps
        // the read of the next character within the value.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 'E': case 'e': out += '\x1b'; break;
        case 'n': case 'l': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 's': out += ' '; break;
        default:
            if (next >= '0' && next <= '7') {
                int code = next - '0';
                // Takes two more octal digits at most and stops early at anything else: \200 runs
                // through 2, 16 and 128, while \18 gives the byte 1 and leaves the 8 as text.
                for (int digits = 1; digits < 3 && i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '7'; ++digits)
                    code = code * 8 + (value[++i] - '0');
                out += static_cast<char>(code == 0 ? 0200 : code);  // terminfo keeps NUL as \200
            } else {
                out += next;
            }
        }
    }
    return out;
}

// infocmp is asked for one capability a line (-1) with the extended names included (-x). A failed
// run is only recorded here and the listing still returned; the caller stops when it holds no
// strings.
Listing InfocmpListing(const std::string& term)
{
    Listing listing;
    const testing::ProcessRun run = testing::RunProcess({"infocmp", "-1", "-x", term});
    EXPECT_EQ(run.exit_code, 0) << "infocmp " << term << ": " << run.err;
    size_t at = 0;
    while (at < run.out.size()) {
        // A last line without a line feed ends at the end of the output; at then lies beyond the
        // size, which ends the loop.
        size_t end = run.out.find('\n', at);
        if (end == std::string::npos) end = run.out.size();
        std::string_view cap(run.out.data() + at, end - at);
        at = end + 1;
        if (cap.empty() || cap[0] != '\t') continue;  // the comment and the names
        cap.remove_prefix(1);
        // Only the one comma that ends the line goes. A value that itself ends in an escaped comma
        // keeps its own for Unescaped.
        if (!cap.empty() && cap.back() == ',') cap.remove_suffix(1);
        const size_t equals = cap.find('=');
        // The test for = comes first because a string's value may well end in @, as in
        // ich=\E[%p1%d@, which is a capability and not a cancelled one.
        if (equals == std::string_view::npos && cap.ends_with('@')) continue;  // cancelled: not in the entry
        const size_t hash = cap.find('#');
        // Whichever of = and # stands first tells the kind, since a string's value may contain a #
        // of its own.
        if (equals != std::string_view::npos && (hash == std::string_view::npos || equals < hash)) {
            listing.strings.emplace(cap.substr(0, equals), Unescaped(cap.substr(equals + 1)));
        } else if (hash != std::string_view::npos) {
            // Base 0 lets stoi read hexadecimal as well as decimal, so colors#0x100 gives 256.
            listing.numbers.emplace(cap.substr(0, hash), std::stoi(std::string(cap.substr(hash + 1)), nullptr, 0));
        } else {
            // Neither sign in the line means a flag, which is there simply by being named.
            listing.flags.emplace(cap);
        }
    }
    return listing;
}

// The pairs of an alternate character set, whose order infocmp sorts.
std::set<std::string> AcsPairs(std::string_view acsc)
{
    // The characters go two by two, so aaqx gives aa and qx. Being a set, it ignores order and
    // repeated pairs; an odd character at the end is left out.
    std::set<std::string> pairs;
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) pairs.emplace(acsc.substr(i, 2));
    return pairs;
}

// The names whose values differ between what was read and what was listed.
template <typename Map>
std::vector<std::string> Differing(const Map& read, const Map& listed)
{
    // The first pass goes by the listed names and finds those missing or different, the second
    // finds names that only the reading has. An empty result therefore means equal maps, and a
    // failure prints just the names concerned instead of two whole entries.
    std::vector<std::string> names;
    for (const auto& [name, value] : listed) {
        const auto it = read.find(name);
        if (it == read.end()) names.push_back(name + " not read");
        else if (it->second != value) names.push_back(name + " read as " + Printable(::testing::PrintToString(it->second)));
    }
    for (const auto& [name, value] : read)
        if (!listed.count(name)) names.push_back(name + " read but not listed");
    return names;
}

// Installed entries read in whole, the extended names included, as infocmp
// (of the same ncurses) lists them.
TEST(Terminfo, InstalledEntriesReadAsInfocmpListsThem)
{
    // An entry that is not installed fails the test rather than being passed over, as infocmp must
    // exit with 0 and list at least one string.
    for (const char* term : {"xterm-256color", "xterm", "linux", "vt100", "screen", "tmux-256color", "rxvt-unicode",
                             "tty33"}) {
        SCOPED_TRACE(term);
        const Terminfo entry = LoadTerminfo(term);
        Listing listing = InfocmpListing(term);
        ASSERT_FALSE(listing.strings.empty());
        EXPECT_TRUE(entry.found);
        // A copy, because entry is const and acsc is taken out before the rest is compared.
        auto strings = entry.strings;
        // acsc is set apart only when both sides have it. If just one does, it stays in its map
        // and Differing names it.
        if (strings.count("acsc") && listing.strings.count("acsc")) {
            EXPECT_EQ(AcsPairs(strings["acsc"]), AcsPairs(listing.strings["acsc"]));
            strings.erase("acsc");
            listing.strings.erase("acsc");
        }
        EXPECT_EQ(Differing(strings, listing.strings), std::vector<std::string>{});
        EXPECT_EQ(Differing(WithoutTheSize(entry.numbers), WithoutTheSize(listing.numbers)), std::vector<std::string>{});
        EXPECT_EQ(entry.flags, listing.flags);
    }
}

TEST(Terminfo, UnknownEntryIsEmptyAndNothingIsLeftCurrent)
{
    // cur_term is ncurses' global pointer to the current terminal. Whatever it was before, it must
    // be the same after each load, whether the entry was found or not.
    TERMINAL* const before = cur_term;
    for (const char* term : {"xterm-256color", "no-such-terminal", ""}) {
        const Terminfo entry = LoadTerminfo(term);
        EXPECT_EQ(entry.term, term);
        EXPECT_EQ(cur_term, before) << term;
        // The installed entry is there to show that a successful load leaves cur_term alone too;
        // the checks for emptiness below do not apply to it.
        if (std::string(term) == "xterm-256color") {
            EXPECT_TRUE(entry.found);
            continue;
        }
        EXPECT_FALSE(entry.found) << term;
        EXPECT_TRUE(entry.strings.empty() && entry.numbers.empty() && entry.flags.empty()) << term;
    }
}

// Left to the defaults, the pad character is NUL and the terminal accepts padding.
Padding Rule(bool needed, int baud, char pad = '\0', bool refused = false)
{
    Padding padding;
    padding.needed = needed;
    padding.baud = baud;
    padding.pad = pad;
    padding.pad_refused = refused;
    return padding;
}

// A delay of n ms on a line of b bits a second takes n * b / 9000 pad characters.
TEST(Terminfo, PaddingBecomesPadCharactersOrNothing)
{
    struct Case {
        const char* what;
        std::string text;
        Padding padding;
        int affected;
        std::string sent;
    } const cases[] = {
        {"not needed: dropped", "\x1b[H$<5>", Rule(false, 9600), 1, "\x1b[H"},
        {"needed at 9600", "\x1b[H$<5>", Rule(true, 9600), 1, "\x1b[H" + std::string(5, '\0')},
        {"needed at 1200", "A$<50>B", Rule(true, 1200), 1, "A" + std::string(6, '\0') + "B"},
        {"line speed unknown", "A$<50>B", Rule(true, 0), 1, "AB"},
        {"own pad character", "$<10>", Rule(true, 9000, '*'), 1, "**********"},
        {"per line affected", "$<2*>", Rule(true, 9000), 3, std::string(6, '\0')},
        {"mandatory even with flow control", "X$<3/>", Rule(false, 9000), 1, std::string("X\0\0\0", 4)},
        {"mandatory and per line", "$<1*/>", Rule(false, 9000), 4, std::string(4, '\0')},
        {"tenths of a millisecond", "$<1.5>", Rule(true, 9000), 1, std::string(1, '\0')},
        {"terminal takes no pad characters", "A$<5/>B", Rule(true, 9600, '\0', true), 1, "AB"},
        {"two delays", "$<2>x$<2>", Rule(true, 9000), 1, std::string(2, '\0') + "x" + std::string(2, '\0')},
        // Only what has the form of a delay is one.
        {"no number", "$<>", Rule(true, 9600), 1, "$<>"},
        {"not closed", "a$<5", Rule(true, 9600), 1, "a$<5"},
        {"not a number", "$<x>", Rule(true, 9600), 1, "$<x>"},
        {"a dollar alone", "$5 $", Rule(true, 9600), 1, "$5 $"},
        {"junk before the end", "$<5x>", Rule(true, 9600), 1, "$<5x>"},
        // A hostile entry's delays: a second at most for one capability, all its delays together.
        {"hours", "A$<99999999>B", Rule(true, 9000), 1, "A" + std::string(1000, '\0') + "B"},
        {"hours per line", "$<9999999*>", Rule(true, 9000), 25, std::string(1000, '\0')},
        {"delays that add up past a second", "$<600>x$<600>y$<600>", Rule(true, 9000), 1,
         std::string(600, '\0') + "x" + std::string(400, '\0') + "y"},
    };
    for (const Case& c : cases) {
        // Pad characters are NULs: compared as readable text.
        EXPECT_EQ(Printable(ApplyPadding(c.text, c.padding, c.affected)), Printable(c.sent)) << c.what;
    }
}

TEST(Terminfo, FormattedCapabilitiesArePaddedToo)
{
    // %i adds one to both parameters, so 4 and 9 come out as 5 and 10; the delay is taken out
    // because padding is not needed.
    EXPECT_EQ(FormatCap(Rule(false, 9600), "\x1b[%i%p1%d;%p2%dH$<5>", 4, 9), "\x1b[5;10H");
    // The length is given because the literal would otherwise end at its first NUL: four bytes of
    // sequence and two of padding.
    EXPECT_EQ(FormatCap(Rule(true, 9000), "\x1b[%p1%dC$<2>", 3), std::string("\x1b[3C\0\0", 6));
    EXPECT_EQ(FormatCap(Rule(true, 9000), "", 3), "");
}

// What an entry says about padding (xon, pb, pad, npc) at the line's speed,
// seen in the bytes of its cursor move (5 ms) and cursor show (2 ms, mandatory).
TEST(Terminfo, EntryAndLineSpeedDecidePadding)
{
    testing::TerminfoFixture fixture(testing::kSlowTerminals);
    ASSERT_TRUE(fixture.ok());
    const std::string nul(1, '\0');
    // By the same sum, tv-slow at 9600 gets 5 and 2 pad characters, and tv-slow-2400 at 2400 gets
    // 1 (1.33) and 0 (0.53). With xon the ordinary delay of the move goes and the mandatory one of
    // cnorm stays; with npc both go.
    struct Case {
        const char* term;
        int baud;
        std::string cup;
        std::string cnorm;
    } const cases[] = {
        {"tv-slow", 9600, "\x1b[1;1H" + std::string(5, '\0'), "\x1b[?25h" + std::string(2, '\0')},
        {"tv-slow", 0, "\x1b[1;1H", "\x1b[?25h"},
        {"tv-slow-2400", 1200, "\x1b[1;1H", "\x1b[?25h"},
        {"tv-slow-2400", 2400, "\x1b[1;1H" + nul, "\x1b[?25h"},
        {"tv-slow-xon", 9600, "\x1b[1;1H", "\x1b[?25h" + std::string(2, '\0')},
        {"tv-slow-npc", 9600, "\x1b[1;1H", "\x1b[?25h"},
        {"tv-slow-padchar", 9600, "\x1b[1;1H*****", "\x1b[?25h**"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " at " + std::to_string(c.baud));
        const Terminfo entry = LoadTerminfo(c.term, c.baud);
        ASSERT_TRUE(entry.found);
        // The parameters are 0 and 0, which the expected 1;1 shows counted from one. cnorm takes
        // no parameters, so it goes straight to ApplyPadding.
        const std::string cup = FormatCap(entry.padding, std::string(TerminfoString(entry, "cup")), 0, 0);
        const std::string cnorm = ApplyPadding(TerminfoString(entry, "cnorm"), entry.padding);
        EXPECT_EQ(Printable(cup), Printable(c.cup));
        EXPECT_EQ(Printable(cnorm), Printable(c.cnorm));
    }
}

}  // namespace
}  // namespace talvorin
