// Reading a password without echo.
#include "platform/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace talvorin {

// Descriptor 0 counts as a terminal when tcgetattr succeeds on it; only then is echo switched off
// around the read loop and the saved modes put back.
bool InputIsTerminal() { return isatty(0) == 1; }

bool ReadSecretLine(const std::string& prompt, std::string& line)
{
    line.clear();
    termios modes{};
    const bool terminal = tcgetattr(0, &modes) == 0;
    if (terminal) {
        termios quiet = modes;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still echoes the Enter, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(0, TCSAFLUSH, &quiet);
        if (write(2, prompt.data(), prompt.size()) < 0) {
        }
    }
    bool ended = false;
    for (;;) {
        char c = 0;
        // One byte at a time, so whatever follows the line end stays unread in a pipe.
        const ssize_t got = read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (c == '\n') {
            ended = true;
            break;
        }
        line.push_back(c);
    }
    if (terminal) tcsetattr(0, TCSAFLUSH, &modes);
    if (!ended && !terminal && !line.empty()) ended = true;  // a last line without its line end
    // Input "abc\r\n" gives "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ended;
}

}  // namespace talvorin
