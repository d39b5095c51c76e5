// The process's signal handling. Handlers only set flags and wake the key
// wait through a pipe, except for the signals whose default ends the process
// and the stop (SIGTSTP): those give the terminal back first, without ever
// waiting on it, and then take their course.
#pragma once

#include <signal.h>
#include <termios.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

// A file made for a moment (a copy before its rename), removed before an end
// by SIGINT, SIGTERM, SIGHUP or SIGQUIT takes the process, until
// StopRemovingOnEnd. Those of the four the process handles already keep their
// handlers (the program's end handlers remove the file too); the others get an
// end handler until then. Give the name under a SignalHold taken before the
// file was made, so that no end comes between. ENAMETOOLONG for a name too
// long to keep. `folder`, when given, is removed after the file (a folder made
// for it alone, left alone if anything else is in it).
int RemoveOnEnd(const std::string& path, const std::string& folder = {});
void StopRemovingOnEnd();

// While a TimerTicks lives, a timer of this thread sends it SIGALRM every
// `period_ns`, so that a blocking call (a wait for a lock) comes back with
// EINTR to be looked at and made again. A SIGALRM from outside meanwhile goes
// on to the handling there was before. Not for use under a SignalHold, which
// holds the ticks off too.
class TimerTicks {
public:
    explicit TimerTicks(int64_t period_ns);
    ~TimerTicks();
    TimerTicks(const TimerTicks&) = delete;
    TimerTicks& operator=(const TimerTicks&) = delete;

    // 0, or why the timer could not be set going.
    int error() const { return error_; }

private:
    timer_t timer_{};
    bool have_handler_ = false;
    bool have_timer_ = false;
    int error_ = 0;
};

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
