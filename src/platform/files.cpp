// The file system calls of the intake log, each giving back 0 or the errno.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talvorin {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

int Error(int result) { return result < 0 ? errno : 0; }

int OpenFile(const std::string& path, int flags, int& fd)
{
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC, 0666);  // a new file: the system's defaults (umask)
    } while (fd < 0 && errno == EINTR);
    return Error(fd);
}

}  // namespace

int CurrentDirectory(std::string& path)
{
    char* name = getcwd(nullptr, 0);
    if (!name) return errno;
    path = name;
    std::free(name);
    return 0;
}

int OpenReadWrite(const std::string& path, int& fd) { return OpenFile(path, O_RDWR, fd); }

int OpenWriteOnly(const std::string& path, int& fd) { return OpenFile(path, O_WRONLY, fd); }

int CreateEmptyFile(const std::string& path)
{
    int fd = -1;
    const int error = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, fd);
    if (error != 0) return error;
    return CloseFile(fd);
}

int FileLength(int fd, int64_t& length)
{
    struct stat info{};
    if (fstat(fd, &info) != 0) return errno;
    length = info.st_size;
    return 0;
}

int ReadAt(int fd, int64_t offset, char* bytes, size_t count, size_t& got)
{
    got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, bytes + got, count - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int SetPosition(int fd, int64_t offset)
{
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int WriteBytes(int fd, const char* bytes, size_t count, size_t& written)
{
    written = 0;
    ssize_t n;
    do {
        n = write(fd, bytes, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    written = static_cast<size_t>(n);
    return 0;
}

int SyncFile(int fd) { return Error(fsync(fd)); }

int SyncFolder(const std::string& path)
{
    int fd = -1;
    const int error = OpenFile(path, O_RDONLY | O_DIRECTORY, fd);
    if (error != 0) return error;
    const int sync_error = SyncFile(fd);
    const int close_error = CloseFile(fd);
    return sync_error != 0 ? sync_error : close_error;
}

int LockWholeFile(int fd)
{
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however far the file grows
    int result;
    do {
        result = fcntl(fd, F_OFD_SETLKW, &lock);
    } while (result < 0 && errno == EINTR);
    return Error(result);
}

int CloseFile(int fd)
{
    // The descriptor is gone whatever close answers; EINTR is not a failure to retry.
    const int result = close(fd);
    return result < 0 && errno != EINTR ? errno : 0;
}

}  // namespace talvorin
