// Signal handlers that set flags and wake the key wait, and give the terminal back at the ends from outside.
#include "platform/signals.h"

#include <fcntl.h>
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

void Wake()
{
    const int saved = errno;
    if (g_wake[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(g_wake[1], &b, 1);
    }
    errno = saved;
}

void RestoreTerminal()
{
    if (g_restore_fd >= 0) tcsetattr(g_restore_fd, TCSADRAIN, &g_restore_modes);
    if (g_restore_out >= 0 && g_restore_count > 0) {
        size_t done = 0;
        while (done < g_restore_count) {
            const ssize_t n = write(g_restore_out, g_restore_bytes + done, g_restore_count - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
}

void OnBreak(int) { g_break = 1; Wake(); }
void OnResize(int) { g_resize = 1; Wake(); }

void OnEnd(int sig)
{
    // SA_RESETHAND has put the default action back; the raised signal is
    // delivered as soon as this handler returns and ends the process.
    RestoreTerminal();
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
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) Install(sig, OnEnd, SA_RESETHAND);
    Install(SIGPIPE, SIG_IGN, 0);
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

SignalHold::SignalHold()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGINT}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace talvorin
