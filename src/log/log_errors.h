// Which message a refusal of the file system gives while the intake log is
// appended to, by the step that was refused and the system's error code.
#pragma once

#include <cstdint>

#include "common/failure.h"

namespace talvorin {

enum class LogStep : uint8_t {
    Directory,  // finding the current directory
    Open,       // opening the log for reading and writing (or writing only)
    Create,     // creating the missing log
    Lock,       // waiting for another append to the same log to finish
    Seek,       // setting the file position
    Read,       // taking the length and reading the end of the text
    Write,      // writing the record
    Sync,       // putting the record (and a new log's entry) on the disk
};

Message LogErrorMessage(LogStep step, int error);

}  // namespace talvorin
