// The display as the console uses it: something that shows the 80x25 cell
// buffer, the cursor mark, sounds the bell and carries redirected output.
// The real one draws on the terminal; tests supply recording ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvorin {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kTextAreaRows = 24;  // rows 1 to 24 scroll; row 25 does not
constexpr int kCellBufferBytes = kScreenRows * kScreenColumns * 2;  // 4000

enum class CursorShape : uint8_t {
    Underline,  // overwrite mode, and the shape handed to a system command
    HalfBlock,  // insert mode
};

// What the display must show: the cell buffer (character, attribute pairs in
// reading order) and the cursor mark. `scrolls` counts the scrolls of rows 1 to
// 24 the model has made; a display that sees it grow scrolls its own rows
// instead of repainting them (and so keeps what a system command wrote there).
struct DisplayFrame {
    const uint8_t* cells = nullptr;  // kCellBufferBytes bytes
    int cursor_row = 1;              // 1..25
    int cursor_column = 1;           // 1..81; 81 shows the mark on column 80
    bool cursor_shown = false;
    CursorShape cursor_shape = CursorShape::Underline;
    uint32_t scrolls = 0;
};

class Display {
public:
    virtual ~Display() = default;

    // Brings the display up to `frame` now (only what changed is sent).
    virtual void Show(const DisplayFrame& frame) = 0;

    // Sounds the bell.
    virtual void Bell() = 0;

    // Bytes for a redirected standard output (the console decides when).
    virtual void WriteOutput(const uint8_t* bytes, size_t count) = 0;

    // From now on take `frame` to be what the display shows, without drawing it
    // (used after a system command has written to the screen itself).
    virtual void Adopt(const DisplayFrame& frame) = 0;
};

}  // namespace talvorin
