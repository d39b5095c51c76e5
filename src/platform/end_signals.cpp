// Holding SIGTERM and SIGINT off and waiting for them.
#include "platform/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>


namespace talvorin {

namespace {

// Builds the one set that HoldEndSignals blocks and WaitForEndSignal waits on, so the two agree.
// The hold must come first: a blocked signal stays pending until sigwait takes it, while an unheld
// one would by default end the process.
sigset_t EndSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void HoldEndSignals()
{
    signal(SIGPIPE, SIG_IGN);
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForEndSignal()
{
    const sigset_t set = EndSignals();
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    return number;
}

void SendEndSignal() { kill(getpid(), SIGTERM); }

}  // namespace talvorin
