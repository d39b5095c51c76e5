// A process's state read from /proc/PID/syscall.
#include "support/process_state.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <fstream>
#include <string>

namespace talvorin::testing {

bool WaitsForAFileLock(pid_t pid)
{
    // "NUMBER ARG1 ARG2 ..." while blocked in a call, "running" otherwise.
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    std::string command;
    if (!(call >> number >> fd >> command) || number != SYS_fcntl) return false;
    const long value = std::stol(command, nullptr, 16);
    return value == F_OFD_SETLKW || value == F_SETLKW;
}

}  // namespace talvorin::testing
