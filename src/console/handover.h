// Handing the terminal to a system command and taking it back.
#pragma once

namespace talvorin {

class TerminalHandover {
public:
    virtual ~TerminalHandover() = default;

    // Puts the terminal in the modes it had when the program started and shows
    // the cursor as an underline at (row, column). Nothing is cleared or redrawn.
    virtual void HandOver(int row, int column) = 0;

    // Raw input again, the cursor hidden, and the display's cursor position read
    // into (row, column). Returns false when the position could not be read.
    virtual bool TakeBack(int& row, int& column) = 0;
};

}  // namespace talvorin
