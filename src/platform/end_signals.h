// The end of a server by SIGTERM or SIGINT: the two held off in every thread
// (so that none of the server's threads is stopped by them) and waited for
// by one; SIGPIPE ignored, as a client gone is an error of its write.
#pragma once

namespace talvorin {

// Call before any thread starts: the threads made after inherit the hold.
void HoldEndSignals();

// Waits until SIGTERM or SIGINT comes; gives the signal's number.
int WaitForEndSignal();

// Sends SIGTERM to this process (an end asked for from inside, in tests).
void SendEndSignal();

}  // namespace talvorin
