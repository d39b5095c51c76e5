// Steps the console's operations share. They change the model only; presenting
// is left to the operation that uses them, so that one operation reaches the
// display as one net change.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace talvorin {

constexpr int kBottomRow = kScreenRows;
constexpr uint8_t kBlank = 32;

// Byte index of the character byte of the cell at (row, column).
constexpr int CellOffset(int row, int column) { return ((row - 1) * kScreenColumns + (column - 1)) * 2; }

// What every operation the flow or the answer input starts with: the scroll
// left pending at start (cursor found on row 25), and the cursor hidden.
void BeginOperation(Console& console);

// Rows 2 to 24 up to rows 1 to 23, row 24 blank in the current attribute.
void ScrollTextArea(ScreenState& screen);

// The cell at (row, column) gets `code` in the current attribute.
void WriteCell(ScreenState& screen, int row, int column, uint8_t code);

// PutChar and PrintText without presenting.
void EmitChar(Console& console, uint8_t byte);
void EmitText(Console& console, std::string_view text);

}  // namespace talvorin
