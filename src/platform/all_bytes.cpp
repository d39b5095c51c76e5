// Writing all of a buffer and reading all of a file or a stretch of one, through short transfers and interruptions.
#include "platform/all_bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace talvorin {

namespace {

// Loops over read and write until the whole amount is moved, the file ends or the system refuses.
// ReadAllAt builds on ReadAt and turns an early end into an error, while ReadToEnd takes the end
// as its normal finish and ReadWholeFile adds the opening and closing around it.
constexpr int kFullWaitMs = 100;  // a full descriptor is polled again after this long

}  // namespace

int ReadAllAt(int fd, int64_t offset, char* bytes, size_t count)
{
    size_t got = 0;
    if (const int error = ReadAt(fd, offset, bytes, count, got); error != 0) return error;
    // ReadAt reports success when it meets the end of the file, so only the count shows that bytes
    // are missing.
    return got < count ? kFileGotShorter : 0;
}

int WriteAllBytes(int fd, const char* bytes, size_t count, size_t& written)
{
    written = 0;
    while (written < count) {
        const ssize_t n = write(fd, bytes + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd, POLLOUT, 0};
            // The result is not needed: whether there is room, the time is up or a signal came,
            // the next write finds out and names any real error.
            poll(&writable, 1, kFullWaitMs);
            continue;
        }
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        written += static_cast<size_t>(n);
    }
    return 0;
}

int ReadToEnd(int fd, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

int ReadWholeFile(const std::string& path, std::string& bytes, bool* read_failed)
{
    if (read_failed) *read_failed = false;
    struct stat info{};
    // A stat that fails is passed over here; the open below meets the path again and its errno is
    // the one reported.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // Cleared only once the file is open, so a failed open leaves the caller's bytes as they were;
    // a failed read leaves what was read so far.
    bytes.clear();
    const int error = ReadToEnd(fd, bytes);
    close(fd);
    if (error != 0 && read_failed) *read_failed = true;
    return error;
}

}  // namespace talvorin
