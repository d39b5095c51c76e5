// The terminal device as the operating system has it: whether a descriptor is
// one, the controlling terminal, its modes, line speed and size, and writes to it.
#pragma once

#include <termios.h>

#include <string_view>

namespace talvorin {

bool IsTerminal(int fd);

// The controlling terminal, opened for reading and writing; -1 when there is none.
int OpenControllingTerminal();
void CloseTerminal(int fd);

bool ReadTerminalModes(int fd, termios& modes);
// Sets `modes` once what was written before has gone out.
void SetTerminalModes(int fd, const termios& modes);

// The modes for raw input made from `modes`.
termios RawModes(const termios& modes);

// The line speed of `modes` in bits a second (0 when unknown).
int BaudOf(const termios& modes);

// The terminal's rows and columns; false when it does not say.
bool ReadTerminalSize(int fd, int& rows, int& columns);

// Every byte of `bytes`; gives up on an error, as there is nowhere left to report it.
void WriteToTerminal(int fd, std::string_view bytes);

}  // namespace talvorin
