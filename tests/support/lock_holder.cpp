// A child process that takes a lock on a file and holds it until it is ended.
#include "support/lock_holder.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace talvorin::testing {

LockHolder::LockHolder(const std::string& path, const LockRequest& request)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    child_ = fork();
    if (child_ == 0) {
        // Gone with the test, should it end first.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock{};
        lock.l_type = request.type;
        lock.l_whence = request.whence;
        lock.l_start = request.start;
        lock.l_len = request.length;
        const char answer = fd >= 0 && fcntl(fd, request.command, &lock) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = write(ready[1], &answer, 1);
        close(ready[1]);
        for (;;) pause();  // the lock goes with the process
    }
    close(ready[1]);
    char answer = 'n';
    if (child_ > 0) {
        ssize_t n;
        while ((n = read(ready[0], &answer, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1) answer = 'n';
    }
    close(ready[0]);
    held_ = answer == 'y';
}

void LockHolder::Release()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child_ = -1;
    held_ = false;
}

}  // namespace talvorin::testing
