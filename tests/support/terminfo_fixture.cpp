// Compiling the tests' own terminfo entries and pointing TERMINFO at them.
#include "support/terminfo_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvorin::testing {

// In these entries $<5> asks for a delay of 5 ms, and a slash, as in $<2/>, makes it mandatory
// even under xon. Each variant names its own capability before use=tv-slow, which supplies the
// rest. The doubled backslashes reach tic as single ones.
const char kSlowTerminals[] =
    "tv-slow|a terminal that needs padding at every speed,\n"
    "\tam, cols#80, lines#25,\n"
    "\tbel=^G, clear=\\E[H\\E[J$<50>, cup=\\E[%i%p1%d;%p2%dH$<5>,\n"
    "\tel=\\E[K$<3>, sgr0=\\E[m$<2>, cnorm=\\E[?25h$<2/>, civis=\\E[?25l,\n"
    "tv-slow-2400|padding from 2400 bits a second on, pb#2400, use=tv-slow,\n"
    "tv-slow-xon|flow control holds the line, xon, use=tv-slow,\n"
    "tv-slow-npc|no pad character, npc, use=tv-slow,\n"
    "tv-slow-padchar|its own pad character, pad=*, use=tv-slow,\n";

// An entry's own capabilities win over those that use= brings in, so each one replaces just what
// it names. The @ in npc@ cancels the capability, so none is taken over from xterm-256color.
const char kHostileTerminals[] =
    "tv-hostile-cup|cup reads a string parameter, cup=\\E[%p1%s;%p2%dH, use=xterm-256color,\n"
    "tv-hostile-setaf|setaf takes a string length, setaf=\\E[3%p1%lm, use=xterm-256color,\n"
    "tv-hostile-pad|delays of hours, clear=\\E[H\\E[J$<99999999>, cup=\\E[%i%p1%d;%p2%dH$<9999999*>,\n"
    "\tsgr0=\\E[m$<5000>$<5000>, npc@, use=xterm-256color,\n";

// db_ is built from folder_, which is declared before it and so already exists here.
TerminfoFixture::TerminfoFixture(const std::string& source) : db_(folder_.File("terminfo"))
{
    const std::string source_file = folder_.File("entries.src");
    WriteFile(source_file, source);
    const std::string command = "tic -x -o '" + db_ + "' '" + source_file + "' 2>&1";
    ok_ = std::system(command.c_str()) == 0;
    // Does not stop the constructor: TERMINFO is saved and set even when tic failed, so the
    // destructor has the same work to do either way.
    EXPECT_TRUE(ok_) << "tic could not compile the entries: " << command;

    const char* old = std::getenv("TERMINFO");
    had_terminfo_ = old != nullptr;
    // Copied before setenv, which may make the pointer from getenv invalid.
    if (had_terminfo_) old_terminfo_ = old;
    setenv("TERMINFO", db_.c_str(), 1);
}

TerminfoFixture::~TerminfoFixture()
{
    // A variable that was unset is removed again, not left empty; the two are told apart by
    // had_terminfo_.
    if (had_terminfo_)
        setenv("TERMINFO", old_terminfo_.c_str(), 1);
    else
        unsetenv("TERMINFO");
}

}  // namespace talvorin::testing
