// The file system calls of the screen image loader, each giving back 0 or the errno.
#include "platform/image_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace talvorin {

int OpenImageFile(const char* name, int& fd)
{
    fd = -1;
    int opened = -1;
    do {
        opened = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;

    struct stat status {};
    if (fstat(opened, &status) != 0) {
        const int error = errno;
        close(opened);
        return error;
    }
    if (S_ISDIR(status.st_mode)) {
        close(opened);
        return EISDIR;
    }

    // An open-file-description lock belongs to this descriptor alone and goes
    // with its close. File systems without locks are read without one.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    int rc = -1;
    do {
        rc = fcntl(opened, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && (errno == EAGAIN || errno == EACCES)) {
        close(opened);
        return EAGAIN;
    }
    fd = opened;
    return 0;
}

bool ImageFolderMissing(const char* name)
{
    const std::string path(name);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;  // current or root folder
    const std::string folder = path.substr(0, slash);
    struct stat status {};
    return stat(folder.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int ReadImageBytes(int fd, uint8_t* bytes, size_t count, size_t& got)
{
    got = 0;
    while (got < count) {
        const ssize_t n = read(fd, bytes + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

void CloseImageFile(int fd)
{
    if (fd >= 0) close(fd);
}

}  // namespace talvorin
