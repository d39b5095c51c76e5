// Signal handlers that set flags and wake the key wait, and give the terminal back before every end by a signal.
#include "platform/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace talvorin {

namespace {

int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_resize = 0;
volatile sig_atomic_t g_continue = 0;

// Restore state, read by the handlers: plain static storage, filled before use.
int g_restore_fd = -1;
termios g_restore_modes{};
int g_restore_out = -1;
char g_restore_bytes[256];
size_t g_restore_count = 0;
bool g_have_resume = false;
termios g_resume_modes{};
// A file to remove before an end by a signal; an empty name removes nothing.
char g_remove_path[PATH_MAX] = {};
char g_remove_folder[PATH_MAX] = {};  // removed after the file, when not empty

// Signals from outside whose default ends the process (real-time ones come on top).
constexpr int kOutsideEnds[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,
                                SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT, SIGIO};
// The ends that remove a file made for a moment, where the process has no handler of its own.
constexpr int kRemovingEnds[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool g_removing_end_installed[NSIG] = {};
// Faults of the program itself; they end it too.
constexpr int kFaults[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// What a fault did before the program's handler came: a sanitizer's report, or the default.
struct sigaction g_fault_actions[NSIG];

// Room for the fault handlers when the stack itself has run out.
alignas(16) char g_fault_stack[64 * 1024];

void Wake()
{
    const int saved = errno;
    if (g_wake[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(g_wake[1], &b, 1);
    }
    errno = saved;
}

// As much of `bytes` as the terminal takes at once: a terminal that has stopped
// reading must not keep the process from ending. The descriptor's own flags
// (shared with the shell) are put back afterwards.
void WriteWithoutWaiting(int fd, const char* bytes, size_t count)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
}

// Async-signal-safe: the modes first and at once (draining would wait on the
// terminal), then the bytes that show the cursor and reset the attributes.
void RestoreTerminal()
{
    const int saved = errno;
    if (g_restore_fd >= 0) tcsetattr(g_restore_fd, TCSANOW, &g_restore_modes);
    if (g_restore_out >= 0 && g_restore_count > 0) WriteWithoutWaiting(g_restore_out, g_restore_bytes, g_restore_count);
    errno = saved;
}

void OnBreak(int) { g_break = 1; Wake(); }
void OnResize(int) { g_resize = 1; Wake(); }

bool IsFault(int sig)
{
    for (const int fault : kFaults) {
        if (fault == sig) return true;
    }
    return false;
}

void OnEnd(int sig, siginfo_t* info, void*)
{
    RestoreTerminal();
    if (g_remove_path[0] != '\0') {
        const int saved = errno;
        unlink(g_remove_path);
        if (g_remove_folder[0] != '\0') rmdir(g_remove_folder);
        errno = saved;
    }
    if (IsFault(sig) && info != nullptr && info->si_code > 0) {
        // Raised by the fault itself: the action found at start takes the
        // faulting instruction when it runs again on return.
        sigaction(sig, &g_fault_actions[sig], nullptr);
        return;
    }
    // SA_RESETHAND has put the default action back; the raised signal is
    // delivered as soon as this handler returns and ends the process.
    raise(sig);
}

void OnStop(int)
{
    const int saved = errno;
    RestoreTerminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Running again: take the terminal back; the repaint happens outside the handler.
    struct sigaction again{};
    again.sa_handler = OnStop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (g_have_resume && g_restore_fd >= 0) tcsetattr(g_restore_fd, TCSADRAIN, &g_resume_modes);
    g_continue = 1;
    Wake();
    errno = saved;
}

void OnContinue(int)
{
    const int saved = errno;
    if (g_have_resume && g_restore_fd >= 0) tcsetattr(g_restore_fd, TCSADRAIN, &g_resume_modes);
    g_continue = 1;
    Wake();
    errno = saved;
}

void Install(int sig, void (*handler)(int), int flags)
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

// Everything that comes from outside: the ends, the stop and the break.
sigset_t OutsideSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kOutsideEnds) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGINT);
    return set;
}

// One end handler for `sig`; while it runs, no other signal from outside
// comes between it and the end.
void InstallEnd(int sig, int flags, struct sigaction* previous)
{
    struct sigaction action{};
    action.sa_sigaction = OnEnd;
    action.sa_mask = OutsideSignals();
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | flags;
    sigaction(sig, &action, previous);
}

// The fault handlers run on a stack of their own, unless one is set already
// (a sanitizer's).
void ProvideFaultStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t own{};
    own.ss_sp = g_fault_stack;
    own.ss_size = sizeof g_fault_stack;
    sigaltstack(&own, nullptr);
}

bool Take(volatile sig_atomic_t& flag)
{
    if (!flag) return false;
    flag = 0;
    return true;
}

}  // namespace

void InstallSignalHandlers()
{
    if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_wake[0] = g_wake[1] = -1;
    }
    Install(SIGINT, OnBreak, 0);
    Install(SIGWINCH, OnResize, SA_RESTART);
    Install(SIGCONT, OnContinue, SA_RESTART);
    Install(SIGTSTP, OnStop, SA_RESTART);
    for (const int sig : kOutsideEnds) InstallEnd(sig, 0, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) InstallEnd(sig, 0, nullptr);
    ProvideFaultStack();
    for (const int sig : kFaults) InstallEnd(sig, SA_ONSTACK, &g_fault_actions[sig]);
    Install(SIGPIPE, SIG_IGN, 0);
    // A write past the file-size limit fails with EFBIG and is reported like any failed write.
    Install(SIGXFSZ, SIG_IGN, 0);
}

int SignalWakeFd() { return g_wake[0]; }

void DrainSignalWake()
{
    char buffer[64];
    while (g_wake[0] >= 0 && read(g_wake[0], buffer, sizeof buffer) > 0) {
    }
}

bool TakeBreakSignal() { return Take(g_break); }
bool PeekBreakSignal() { return g_break != 0; }
bool TakeResizeSignal() { return Take(g_resize); }
bool TakeContinueSignal() { return Take(g_continue); }

void SetTerminalRestore(int fd, const termios& modes, int out_fd, const char* bytes, size_t count)
{
    SignalHold hold;
    g_restore_fd = fd;
    g_restore_modes = modes;
    g_restore_out = out_fd;
    g_restore_count = count < sizeof g_restore_bytes ? count : sizeof g_restore_bytes;
    if (g_restore_count > 0) std::memcpy(g_restore_bytes, bytes, g_restore_count);
}

void SetTerminalResume(const termios& modes)
{
    SignalHold hold;
    g_resume_modes = modes;
    g_have_resume = true;
}

int RemoveOnEnd(const std::string& path, const std::string& folder)
{
    if (path.size() >= sizeof g_remove_path || folder.size() >= sizeof g_remove_folder) return ENAMETOOLONG;
    SignalHold hold;
    std::memcpy(g_remove_path, path.c_str(), path.size() + 1);
    std::memcpy(g_remove_folder, folder.c_str(), folder.size() + 1);
    for (const int sig : kRemovingEnds) {
        struct sigaction current{};
        if (sigaction(sig, nullptr, &current) != 0 || g_removing_end_installed[sig]) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        InstallEnd(sig, 0, nullptr);
        g_removing_end_installed[sig] = true;
    }
    return 0;
}

void StopRemovingOnEnd()
{
    // Cleared first: a handler running now finds no name rather than half of one.
    g_remove_path[0] = '\0';
    g_remove_folder[0] = '\0';
    for (const int sig : kRemovingEnds) {
        if (!g_removing_end_installed[sig]) continue;
        signal(sig, SIG_DFL);
        g_removing_end_installed[sig] = false;
    }
}

namespace {

// The handling of SIGALRM before the ticks, and what marks a tick as theirs.
struct sigaction g_before_ticks{};
char g_tick_mark;

void OnTick(int sig, siginfo_t* info, void* context)
{
    // A tick only ends the wait it interrupts.
    if (info != nullptr && info->si_code == SI_TIMER && info->si_value.sival_ptr == &g_tick_mark) return;
    // From outside: handled as it would have been without the ticks.
    const struct sigaction before = g_before_ticks;
    const bool with_info = (before.sa_flags & SA_SIGINFO) != 0;
    if (!with_info && before.sa_handler == SIG_IGN) return;
    if ((before.sa_flags & SA_RESETHAND) != 0 || (!with_info && before.sa_handler == SIG_DFL)) signal(sig, SIG_DFL);
    if (with_info) {
        before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler == SIG_DFL) {
        raise(sig);  // delivered once this handler returns: the default ends the process
    } else {
        before.sa_handler(sig);
    }
}

}  // namespace

TimerTicks::TimerTicks(int64_t period_ns)
{
    struct sigaction tick{};
    tick.sa_sigaction = OnTick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = SA_SIGINFO;  // no SA_RESTART: the interrupted call comes back
    if (sigaction(SIGALRM, &tick, &g_before_ticks) != 0) {
        error_ = errno;
        return;
    }
    have_handler_ = true;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event.sigev_value.sival_ptr = &g_tick_mark;
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
        error_ = errno;
        return;
    }
    have_timer_ = true;
    itimerspec every{};
    every.it_value.tv_sec = static_cast<time_t>(period_ns / 1'000'000'000);
    every.it_value.tv_nsec = static_cast<long>(period_ns % 1'000'000'000);
    // Periodic: a tick that comes before the blocking call has begun is followed by another.
    every.it_interval = every.it_value;
    if (period_ns <= 0) {
        error_ = EINVAL;
    } else if (timer_settime(timer_, 0, &every, nullptr) != 0) {
        error_ = errno;
    }
}

TimerTicks::~TimerTicks()
{
    // A tick sent before the timer goes is taken by OnTick on the way back from the call.
    if (have_timer_) timer_delete(timer_);
    if (have_handler_) sigaction(SIGALRM, &g_before_ticks, nullptr);
}

SignalHold::SignalHold()
{
    const sigset_t held = OutsideSignals();
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace talvorin
