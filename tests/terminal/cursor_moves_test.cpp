// The cheapest cursor move: the bytes chosen for typical moves, and, for every
// terminal the program meets, that each move lands where it should.
#include "terminal/cursor_moves.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pty_harness.h"
#include "support/virtual_terminal.h"

namespace talvorin {
namespace {

using testing::Printable;

// Loads the capabilities of a named terminal and tries CheapestMove on them, first byte for byte
// on chosen moves, then by playing moves into a virtual terminal of 25 rows and 80 columns and
// reading the cursor back. Rows and columns count from 1, and 0, 0 stands for an unknown place.
// Whatever LoadTerminalCaps leaves in the caps is used, so a name without an entry has to give
// working moves too.
TerminalCaps Caps(const char* term)
{
    TerminalCaps caps;
    LoadTerminalCaps(term, true, caps);
    return caps;
}

TEST(CursorMoves, ShortestBytesForTypicalMoves)
{
    struct Case {
        const char* what;
        const char* term;
        int from_row, from_column, to_row, to_column;
        // The text of the cells a move to the right passes over, which may be sent again in place
        // of an escape sequence. One cell costs 1 byte as "a", but five cost 5 as "abcde" against
        // 4 for ESC [ 5 C, so the sequence wins. Empty means there is nothing to write again.
        std::string rewrite;
        std::string sent;
    } const cases[] = {
        {"nowhere to go", "xterm-256color", 5, 60, 5, 60, "", ""},
        {"place unknown", "xterm-256color", 0, 0, 5, 60, "", "\x1b[5;60H"},
        {"one left", "xterm-256color", 5, 60, 5, 59, "", "\b"},
        {"three left", "xterm-256color", 5, 60, 5, 57, "", "\b\b\b"},
        {"five left", "xterm-256color", 5, 60, 5, 55, "", "\x1b[5D"},
        {"far left: to the column", "xterm-256color", 5, 60, 5, 2, "", "\x1b[2G"},
        {"one right, the cell written again", "xterm-256color", 5, 50, 5, 51, "a", "a"},
        {"five right, the cells dearer", "xterm-256color", 5, 50, 5, 55, "abcde", "\x1b[5C"},
        {"five right, nothing to write again", "xterm-256color", 5, 50, 5, 55, "", "\x1b[5C"},
        {"the next row's start", "xterm-256color", 5, 60, 6, 1, "", "\x1b[1B\r"},
        {"up a row", "xterm-256color", 6, 9, 5, 9, "", "\x1b[A"},
        {"down a row, never by line feed", "xterm-256color", 5, 9, 6, 9, "", "\x1b[1B"},
        {"far away", "xterm-256color", 3, 70, 20, 10, "", "\x1b[20;10H"},
        {"up a row by reverse index", "tmux-256color", 6, 9, 5, 9, "", "\x1bM"},
        {"vt100 has no column move", "vt100", 5, 10, 5, 40, "", "\x1b[30C"},
        {"the Linux console", "linux", 5, 60, 5, 59, "", "\b"},
    };
    for (const Case& c : cases) {
        const std::string sent =
            CheapestMove(Caps(c.term), c.from_row, c.from_column, c.to_row, c.to_column, c.rewrite);
        EXPECT_EQ(Printable(sent), Printable(c.sent)) << c.what << " (" << c.term << ")";
    }
}

// Every move from and to a spread of places lands exactly: the terminal is
// put at the start place, then sent the move, and its cursor is read back.
TEST(CursorMoves, EveryMoveLandsWhereItShould)
{
    // Both edges of the screen are included, as are columns 9 and 10, where the number grows by a
    // digit. The 7 rows and 8 columns make 56 places, hence 3136 moves for each terminal.
    const int rows[] = {1, 2, 5, 6, 12, 24, 25};
    const int columns[] = {1, 2, 3, 9, 10, 40, 79, 80};
    for (const char* term : {"xterm-256color", "xterm", "screen", "screen-256color", "tmux-256color", "linux",
                             "vt100", "vt102", "no-such-terminal"}) {
        const TerminalCaps caps = Caps(term);
        testing::VirtualTerminal vt(25, 80);
        int wrong = 0;
        for (const int from_row : rows) {
            for (const int from_column : columns) {
                for (const int to_row : rows) {
                    for (const int to_column : columns) {
                        // The cup parameters count from 0, so row 5, column 60 is passed as 4, 59.
                        // This absolute move also keeps a wrong landing from spoiling the next
                        // start.
                        vt.Feed(FormatCap(caps.padding, caps.cup, from_row - 1, from_column - 1));
                        const std::string move = CheapestMove(caps, from_row, from_column, to_row, to_column);
                        vt.Feed(move);
                        const testing::CursorState at = vt.Cursor();
                        // The count goes up only on a miss, and the first five for each terminal
                        // are reported; one is enough to fail the test.
                        if ((at.row != to_row || at.column != to_column) && ++wrong <= 5) {
                            ADD_FAILURE() << term << ": from " << from_row << "," << from_column << " to " << to_row
                                          << "," << to_column << " by " << Printable(move) << " lands on " << at.row
                                          << "," << at.column;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace talvorin
