// Waiting on the keyboard's descriptors with a timer on the monotonic clock, and reading them a byte at a time.
#include "platform/input.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"

namespace talvorin {

namespace {

constexpr size_t kMostInputs = 4;

bool Transient(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

timespec TimespecOf(int64_t ns)
{
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

InputWaiter::InputWaiter() : timer_fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

InputWaiter::~InputWaiter()
{
    if (timer_fd_ >= 0) close(timer_fd_);
}

InputWaitEnd InputWaiter::Wait(WaitedInput* inputs, size_t count, int64_t deadline_ns)
{
    pollfd fds[kMostInputs + 1];
    nfds_t used = 0;
    for (size_t i = 0; i < count && i < kMostInputs; ++i) {
        inputs[i].ready = false;
        fds[used++] = pollfd{inputs[i].fd, POLLIN, 0};
    }

    // A deadline still to come is the timer's; one that has come only lets the
    // poll look at what is there now. Without a timer the poll's timeout serves.
    timespec timeout{};
    timespec* limit = nullptr;
    int timer_at = -1;
    if (deadline_ns >= 0) {
        const int64_t left = deadline_ns - MonotonicNanos();
        if (left <= 0) {
            limit = &timeout;
        } else if (timer_fd_ >= 0) {
            itimerspec at{};
            at.it_value = TimespecOf(deadline_ns);
            if (timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr) == 0) {
                timer_at = static_cast<int>(used);
                fds[used++] = pollfd{timer_fd_, POLLIN, 0};
            }
        }
        if (limit == nullptr && timer_at < 0) {
            timeout = TimespecOf(left);
            limit = &timeout;
        }
    }

    const int ready = ppoll(fds, used, limit, nullptr);
    if (timer_at >= 0) {
        // Disarmed, and its expiry read, so that the next wait starts clean.
        const itimerspec off{};
        timerfd_settime(timer_fd_, 0, &off, nullptr);
        uint64_t expiries = 0;
        [[maybe_unused]] const ssize_t n = read(timer_fd_, &expiries, sizeof expiries);
    }
    if (ready < 0) return Transient(errno) ? InputWaitEnd::Interrupted : InputWaitEnd::Failed;

    bool any = false;
    for (size_t i = 0; i < count && i < kMostInputs; ++i) {
        inputs[i].ready = fds[i].revents != 0;
        any = any || inputs[i].ready;
    }
    return any ? InputWaitEnd::Ready : InputWaitEnd::Deadline;
}

bool ReadableNow(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && p.revents != 0;
}

ByteRead ReadOneByte(int fd, char& byte)
{
    const ssize_t n = read(fd, &byte, 1);
    if (n > 0) return ByteRead::Byte;
    if (n < 0 && Transient(errno)) return ByteRead::Nothing;
    return ByteRead::Ended;
}

void DropUnreadInput(int fd) { tcflush(fd, TCIFLUSH); }

bool InTerminalForeground(int fd)
{
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

}  // namespace talvorin
