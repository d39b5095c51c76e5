// An anonymous file in memory, to hand another program its input ready in full
// and to keep what it writes: it reads and writes at its own pace, and nobody
// waits on a pipe meanwhile.
#pragma once

#include <string>

namespace talvorin {

class MemoryFile {
public:
    // `name` shows in the process's list of open files only.
    explicit MemoryFile(const char* name);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }
    // 0, or the errno the file could not be made with.
    int error() const { return error_; }

    // Writes all of `bytes` and goes back to the start, for the program to
    // read them; 0 or the errno.
    int Fill(const std::string& bytes);

    // What the file holds from its start; a failed read keeps what came before it.
    std::string Contents() const;

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace talvorin
