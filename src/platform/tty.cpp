// The terminal device: modes, size, the controlling terminal and writes to it.
#include "platform/tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/all_bytes.h"

namespace talvorin {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int OpenControllingTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

void CloseTerminal(int fd)
{
    if (fd >= 0) close(fd);
}

bool ReadTerminalModes(int fd, termios& modes) { return fd >= 0 && tcgetattr(fd, &modes) == 0; }

void SetTerminalModes(int fd, const termios& modes)
{
    while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    }
}

termios RawModes(const termios& modes)
{
    termios raw = modes;
    // Every key reaches the program as bytes: no signals, no flow control, no
    // literal-next, no line editing, no echo, no CR/NL translation, 8 bits.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    // Cursor moves reach the terminal as sent: a carriage return is neither
    // turned into a line feed nor dropped at the first column.
    raw.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

int BaudOf(const termios& modes)
{
    struct Speed {
        speed_t code;
        int baud;
    };
    static constexpr Speed kSpeeds[] = {
        {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
        {B3500000, 3500000}, {B4000000, 4000000},
    };
    const speed_t code = cfgetospeed(&modes);
    for (const Speed& s : kSpeeds) {
        if (s.code == code) return s.baud;
    }
    return 0;
}

bool ReadTerminalSize(int fd, int& rows, int& columns)
{
    winsize size{};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

void WriteToTerminal(int fd, std::string_view bytes)
{
    size_t written = 0;
    if (fd >= 0 && !bytes.empty()) WriteAllBytes(fd, bytes.data(), bytes.size(), written);
}

}  // namespace talvorin
