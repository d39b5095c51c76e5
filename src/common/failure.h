// The ways a run ends early: the fatal end with one of the program's messages,
// and the break. A failing step in any layer raises one of these and never
// returns; the program entry catches it, writes the report and gives the
// console back.
#pragma once

#include <cstdint>

namespace talvorin {

enum class Message : uint8_t {
    IllegalFunctionCall,
    OutOfMemory,
    FileNotFound,
    BadFileMode,
    DeviceIoError,
    DiskFull,
    InputPastEndOfFile,
    BadRecordNumber,
    TooManyFiles,
    DeviceUnavailable,
    PermissionDenied,
    DiskNotReady,
    DiskMediaError,
    DeviceFault,
    PathFileAccessError,
    PathNotFound,
};

// The place in the source a call comes from, taken as a defaulted argument:
// `SourceSite site = SourceSite::current()` names the caller's line.
// It stands in for std::source_location, which clang 14 cannot compile
// against libstdc++ 12 (the sanitizer build uses that pair); the members
// are named as there so that a later switch is a one-line change.
struct SourceSite {
    const char* file = "";
    unsigned line_number = 0;

    static constexpr SourceSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        return SourceSite{file, line};
    }
    constexpr const char* file_name() const { return file; }
    constexpr unsigned line() const { return line_number; }
};

// Place of the failing step, shown as "SSSS:OOOO" in the report. Derived from
// the call site so that it tells steps apart and is the same on every run.
struct FailurePlace {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

FailurePlace PlaceOf(const SourceSite& site);

// Thrown by FailRun; caught only by the program entry.
struct RunFailure {
    Message message;
    FailurePlace place;
};

// Thrown by BreakRun after "*Break*" has been written; caught only by the program entry.
struct RunBreak {};

// Ends the run with the fatal report for `message`. `site` names the failing step:
// operations that can fail take a defaulted site argument and pass their caller's on.
[[noreturn]] void FailRun(Message message, SourceSite site = SourceSite::current());

[[noreturn]] void BreakRun();

}  // namespace talvorin
