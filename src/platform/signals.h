// The process's signal handling. Handlers only set flags and wake the key
// wait through a pipe, except for the signals whose default ends the process
// and the stop (SIGTSTP): those give the terminal back first, without ever
// waiting on it, and then take their course.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace talvorin {

void InstallSignalHandlers();

// Readable whenever a signal has set a flag; key waits poll it with the input.
int SignalWakeFd();
void DrainSignalWake();

bool TakeBreakSignal();     // SIGINT since the last call
bool PeekBreakSignal();
bool TakeResizeSignal();    // SIGWINCH since the last call
bool TakeContinueSignal();  // SIGCONT since the last call (terminal to be taken again)

// What the handlers restore on an end by signal and on SIGTSTP: the terminal's
// modes on `fd` and `bytes` written to `out_fd` (cursor shown in its start shape,
// attributes reset). Pass fd < 0 to restore nothing. The bytes are copied.
void SetTerminalRestore(int fd, const termios& modes, int out_fd, const char* bytes, size_t count);

// Modes to set again after SIGCONT, with the bytes that take the terminal again.
void SetTerminalResume(const termios& modes);

// Holds the signals that come from outside (the ends, SIGTSTP and SIGINT) off
// for a critical stretch (a record being written); they are delivered when the
// guard ends. The program's own faults are not held.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace talvorin
