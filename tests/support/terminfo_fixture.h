// Terminfo entries of the tests' own, compiled with tic into a temporary
// folder: terminals that need padding, and other shapes the installed entries
// do not show plainly. While a fixture lives, TERMINFO names its folder in this
// process, so terminfo finds its entries first; programs started by a test get
// it through their environment (TerminfoFixture::EnvEntry).
#pragma once

#include <string>

#include "testbed/temp_dir.h"

namespace talvorin::testing {

// Entries tv-slow (padding at every speed), tv-slow-2400 (from 2400 bits a
// second on), tv-slow-xon (flow control), tv-slow-npc (no pad character) and
// tv-slow-padchar (pad character '*'): cup pads 5 ms, clear 50 ms, sgr0 2 ms,
// cnorm 2 ms even with flow control.
extern const char kSlowTerminals[];

// Hostile entries, xterm-256color but for one thing each: tv-hostile-cup's
// cup reads a string parameter (%s), tv-hostile-setaf's setaf a string's
// length (%l), and tv-hostile-pad, which takes pad characters, asks for
// delays of hours (clear 99999999 ms, cup 9999999 ms a line, sgr0 twice 5 s).
extern const char kHostileTerminals[];

class TerminfoFixture {
public:
    // Compiles `source`; a failure of tic fails the test (ok() false).
    explicit TerminfoFixture(const std::string& source);
    ~TerminfoFixture();
    TerminfoFixture(const TerminfoFixture&) = delete;
    TerminfoFixture& operator=(const TerminfoFixture&) = delete;

    bool ok() const { return ok_; }
    const std::string& dir() const { return db_; }
    // "TERMINFO=<dir>", for PtyOptions::Env.
    std::string EnvEntry() const { return "TERMINFO=" + db_; }

private:
    TempDir folder_;
    std::string db_;
    bool ok_ = false;
    bool had_terminfo_ = false;
    std::string old_terminfo_;
};

}  // namespace talvorin::testing
