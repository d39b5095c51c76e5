// Walking a name one part at a time from open folders, each link judged by whose it is and where it lies.
#include "platform/link_rule.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace talvorin {

namespace {

constexpr int kMostLinks = 40;
// How often a name that changes between the look and the open is looked at again.
constexpr int kMostLooks = 100;

// A descriptor closed when it goes.
class HeldFd {
public:
    explicit HeldFd(int fd = -1) : fd_(fd) {}
    ~HeldFd() { Reset(-1); }
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
    void Reset(int fd)
    {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int Release() { return std::exchange(fd_, -1); }
    int get() const { return fd_; }

private:
    int fd_;
};

int OpenAt(int folder, const char* name, int flags, mode_t rights = 0)
{
    int fd;
    do {
        fd = openat(folder, name, flags | O_CLOEXEC, rights);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The parts of `text` in the order they are to be walked, last first (taken
// from the back); a closing slash asks for a folder: a "." after it.
void PushParts(const std::string& text, std::vector<std::string>& parts)
{
    std::vector<std::string> found;
    for (size_t at = 0; at < text.size();) {
        const size_t slash = text.find('/', at);
        const size_t end = slash == std::string::npos ? text.size() : slash;
        if (end > at) found.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (found.empty() || text.back() == '/') found.emplace_back(".");
    parts.insert(parts.end(), found.rbegin(), found.rend());
}

// Whether the link `link` in the folder open at `folder` may be followed: the
// folder is closed to other accounts, or the link is the running account's or
// the folder owner's.
bool MayFollow(int folder, const struct stat& link)
{
    struct stat info{};
    if (fstat(folder, &info) != 0) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return link.st_uid == geteuid() || link.st_uid == info.st_uid;
}

// What the link open at `link` (O_PATH) names.
int ReadLink(int link, std::string& target)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlinkat(link, "", buffer, sizeof buffer);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == sizeof buffer) return ENAMETOOLONG;
    target.assign(buffer, static_cast<size_t>(n));
    return 0;
}

// Opens the last part `name`, found to be no link, in `folder`; EAGAIN when it
// has become one (or gone) since it was looked at, to be looked at again.
int OpenLastPart(int folder, const std::string& name, const struct stat& seen, int flags, int& fd)
{
    if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(seen.st_mode)) return ENOTDIR;
    if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) return kNotOrdinaryFile;
    // Not waiting: a FIFO put there since the look must not hold the open up.
    HeldFd opened(OpenAt(folder, name.c_str(), (flags & ~O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (opened.get() < 0) return errno == ELOOP || errno == ENOENT ? EAGAIN : errno;
    struct stat info{};
    if (fstat(opened.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return kNotOrdinaryFile;
    const int status = fcntl(opened.get(), F_GETFL);
    if (status >= 0) fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK);
    fd = opened.Release();
    return 0;
}

// Makes the missing last part `name` in `folder`; EAGAIN when another made
// an entry of that name first, to be looked at again.
int CreateLastPart(int folder, const std::string& name, int flags, unsigned rights, int& fd)
{
    const int made = OpenAt(folder, name.c_str(), flags | O_EXCL | O_NOFOLLOW | O_NOCTTY, static_cast<mode_t>(rights));
    if (made < 0) return errno == EEXIST && (flags & O_EXCL) == 0 ? EAGAIN : errno;
    fd = made;
    return 0;
}

}  // namespace

int OpenUnderLinkRule(const std::string& path, int flags, unsigned rights, int& fd)
{
    fd = -1;
    if (path.empty()) return ENOENT;
    HeldFd folder(OpenAt(AT_FDCWD, path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY));
    if (folder.get() < 0) return errno;
    std::vector<std::string> parts;
    PushParts(path, parts);
    int links = 0;
    int looks = 0;
    while (!parts.empty()) {
        const std::string name = std::move(parts.back());
        parts.pop_back();
        const bool last = parts.empty();
        // A folder on the way is opened as one, which also mounts what waits to be mounted there.
        if (!last) {
            const int next = OpenAt(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
            if (next >= 0) {
                folder.Reset(next);
                continue;
            }
            if (errno != ENOTDIR) return errno;
        }
        HeldFd entry(OpenAt(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW));
        int error = 0;
        struct stat info{};
        if (entry.get() < 0) {
            error = errno;
            if (error != ENOENT || !last || (flags & O_CREAT) == 0) return error;
            error = CreateLastPart(folder.get(), name, flags, rights, fd);
        } else if (fstat(entry.get(), &info) != 0) {
            return errno;
        } else if (S_ISLNK(info.st_mode)) {
            if (last && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return EEXIST;
            if (++links > kMostLinks) return ELOOP;
            if (!MayFollow(folder.get(), info)) return EACCES;
            std::string target;
            if (const int read_error = ReadLink(entry.get(), target); read_error != 0) return read_error;
            if (target.empty()) return ENOENT;
            if (target.front() == '/') {
                folder.Reset(OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
                if (folder.get() < 0) return errno;
            }
            PushParts(target, parts);
            continue;
        } else if (!last) {
            return ENOTDIR;
        } else if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
            return EEXIST;
        } else {
            error = OpenLastPart(folder.get(), name, info, flags, fd);
        }
        if (error != EAGAIN) return error;
        if (++looks > kMostLooks) return EAGAIN;
        parts.push_back(name);
    }
    return ENOENT;  // not reached: the last part opens or fails
}

}  // namespace talvorin
