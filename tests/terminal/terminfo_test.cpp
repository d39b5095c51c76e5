// The terminfo entry read once for the run, and padding as terminfo means it.
#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pty_harness.h"
#include "support/terminfo_fixture.h"

// Last: term.h defines many short macros.
#include <curses.h>
#include <term.h>

namespace talvorin {
namespace {

using testing::Printable;

TEST(Terminfo, ReadsStandardAndExtendedCapabilities)
{
    struct StringCase {
        const char* term;
        const char* name;
        std::string value;
    } const strings[] = {
        {"xterm-256color", "cup", "\x1b[%i%p1%d;%p2%dH"},
        {"xterm-256color", "kLFT5", "\x1b[1;5D"},  // extended
        {"xterm-256color", "Ss", "\x1b[%p1%d q"},  // extended
        {"xterm-256color", "kf12", "\x1b[24~"},
        {"linux", "kcbt", "\x1b\t"},
        {"linux", "civis", "\x1b[?25l\x1b[?1c"},
        {"vt100", "cup", "\x1b[%i%p1%d;%p2%dH$<5>"},  // raw: padding is the output step's
        {"linux", "kLFT5", ""},
        {"dumb", "cup", ""},
        {"tty33", "cup", ""},  // hardcopy: terminfo refuses to drive it, but it is an entry
        {"tty33", "cr", "\r"},
    };
    for (const StringCase& c : strings) {
        const Terminfo entry = LoadTerminfo(c.term);
        EXPECT_TRUE(entry.found) << c.term;
        EXPECT_EQ(TerminfoString(entry, c.name), c.value) << c.term << " " << c.name;
    }

    struct NumberCase {
        const char* term;
        const char* name;
        int value;
    } const numbers[] = {
        {"xterm-256color", "colors", 256}, {"linux", "colors", 8}, {"vt100", "cols", 80}, {"vt100", "colors", -1},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(TerminfoNumber(LoadTerminfo(c.term), c.name), c.value) << c.term << " " << c.name;

    struct FlagCase {
        const char* term;
        const char* name;
        bool value;
    } const flags[] = {
        {"xterm-256color", "bce", true}, {"xterm-256color", "AX", true},  // extended
        {"vt100", "xon", true},          {"vt100", "bce", false},
    };
    for (const FlagCase& c : flags)
        EXPECT_EQ(TerminfoFlag(LoadTerminfo(c.term), c.name), c.value) << c.term << " " << c.name;
}

TEST(Terminfo, UnknownEntryIsEmptyAndNothingIsLeftCurrent)
{
    TERMINAL* const before = cur_term;
    for (const char* term : {"xterm-256color", "no-such-terminal", ""}) {
        const Terminfo entry = LoadTerminfo(term);
        EXPECT_EQ(entry.term, term);
        EXPECT_EQ(cur_term, before) << term;
        if (std::string(term) == "xterm-256color") {
            EXPECT_TRUE(entry.found);
            continue;
        }
        EXPECT_FALSE(entry.found) << term;
        EXPECT_TRUE(entry.strings.empty() && entry.numbers.empty() && entry.flags.empty()) << term;
    }
}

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
    };
    for (const Case& c : cases) {
        // Pad characters are NULs: compared as readable text.
        EXPECT_EQ(Printable(ApplyPadding(c.text, c.padding, c.affected)), Printable(c.sent)) << c.what;
    }
}

TEST(Terminfo, FormattedCapabilitiesArePaddedToo)
{
    const Terminfo vt100 = LoadTerminfo("vt100", 9600);
    EXPECT_EQ(FormatCap(vt100.padding, std::string(TerminfoString(vt100, "cup")), 4, 9), "\x1b[5;10H");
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
        const std::string cup = FormatCap(entry.padding, std::string(TerminfoString(entry, "cup")), 0, 0);
        const std::string cnorm = ApplyPadding(TerminfoString(entry, "cnorm"), entry.padding);
        EXPECT_EQ(Printable(cup), Printable(c.cup));
        EXPECT_EQ(Printable(cnorm), Printable(c.cnorm));
    }
}

}  // namespace
}  // namespace talvorin
