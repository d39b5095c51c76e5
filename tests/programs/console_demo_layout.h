// What the console demo paints, for the demo and the tests that look at it:
// every attribute (16 foregrounds on 8 backgrounds, steady and blinking), the
// PC glyphs of codes 1-31, 127 and 176-223, a label, and one row for keys.
#pragma once

#include <cstdint>

namespace talvorin::testing::demo {

constexpr int kAttributeRows = 8;    // rows 1-8: background = row - 1
constexpr int kControlGlyphRow = 10;  // codes 1-31 and 127
constexpr int kBlockGlyphRow = 11;    // codes 176-223
constexpr int kLabelRow = 13;
constexpr char kLabel[] = "Press a key";
constexpr uint8_t kLabelColour = 14;
constexpr int kKeyRow = 16;  // the n-th key's character goes to column n
constexpr uint8_t kKeyAttribute = 0x0F;
constexpr int kCursorRow = 20;
constexpr int kCursorColumn = 10;
constexpr uint8_t kStartAttribute = 0x07;

struct DemoCell {
    uint8_t code;
    uint8_t attribute;
};

// The cell at (row, column) once the demo has painted, before any key.
constexpr DemoCell TestScreenCell(int row, int column)
{
    if (row <= kAttributeRows && column <= 32) {
        const int foreground = (column - 1) % 16;
        const bool blink = column > 16;
        const char digit = static_cast<char>(foreground < 10 ? '0' + foreground : 'A' + foreground - 10);
        return {static_cast<uint8_t>(digit),
                static_cast<uint8_t>(foreground | (row - 1) << 4 | (blink ? 0x80 : 0))};
    }
    if (row == kControlGlyphRow && column <= 32)
        return {static_cast<uint8_t>(column < 32 ? column : 127), kStartAttribute};
    if (row == kBlockGlyphRow && column <= 48) return {static_cast<uint8_t>(175 + column), kStartAttribute};
    if (row == kLabelRow && column < static_cast<int>(sizeof kLabel))
        return {static_cast<uint8_t>(kLabel[column - 1]), kLabelColour};
    return {' ', kStartAttribute};
}

}  // namespace talvorin::testing::demo
