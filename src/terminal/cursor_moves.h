// The cheapest bytes that move a terminal's cursor: its absolute, relative and
// single-step moves, and writing cells again, compared by length, the way a
// cost model of screen updates does.
#pragma once

#include <string>
#include <string_view>

#include "terminal/terminal_caps.h"

namespace talvorin {

// Bytes that take the cursor from (from_row, from_column) to (to_row,
// to_column), all counted from 1; from_row 0 means the cursor's place is not
// known (only an absolute move will do). `rewrite`, when not empty, is what
// writing again the cells from from_column up to to_column on to_row sends
// (the renderer knows whether that is possible), a way to move right.
std::string CheapestMove(const TerminalCaps& caps, int from_row, int from_column, int to_row, int to_column,
                         std::string_view rewrite = {});

}  // namespace talvorin
