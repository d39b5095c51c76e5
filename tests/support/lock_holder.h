// A lock on a file held by another process, as another counter's append or
// another program holds one, for tests of what waits for it or gives up.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

namespace talvorin::testing {

struct LockRequest {
    int command = F_SETLK;  // F_SETLK: the usual kind other programs take; F_OFD_SETLK: an append's kind
    short type = F_WRLCK;   // or F_RDLCK
    short whence = SEEK_SET;
    off_t start = 0;
    off_t length = 0;  // 0: to the end of the file
};

// Takes the lock in a child process of its own, which holds it until Release
// (or the holder's end) ends the child.
class LockHolder {
public:
    LockHolder(const std::string& path, const LockRequest& request);
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether the child has the lock: it could open the file and take it.
    bool held() const { return held_; }
    // The child is ended, and the lock with it, when this returns.
    void Release();

private:
    pid_t child_ = -1;
    bool held_ = false;
};

}  // namespace talvorin::testing
