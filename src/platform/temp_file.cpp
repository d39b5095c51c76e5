// Temporary files beside their destination or in the temporary folder, removed by the end handlers until they are put in place or done with.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/signals.h"

namespace talvorin {

namespace {

// Six letters or digits no one can guess, for a name of its own.
int RandomSuffix(std::string& suffix)
{
    static constexpr char kSigns[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    ssize_t got;
    do {
        got = getrandom(bytes, sizeof bytes, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    suffix.clear();
    for (const unsigned char byte : bytes) suffix += kSigns[byte % (sizeof kSigns - 1)];
    return 0;
}

// Makes `stem` followed by a suffix no other file there has.
int CreateUnusedName(const std::string& stem, unsigned rights, int& fd, std::string& path)
{
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string suffix;
        if (const int random_error = RandomSuffix(suffix); random_error != 0) return random_error;
        path = stem + suffix;
        error = CreateNewFile(path, rights, fd);
    }
    return error;
}

}  // namespace

int CreateFileBeside(const std::string& folder, const std::string& name, unsigned rights, int& fd,
                     std::string& path)
{
    std::string stem = folder.empty() ? std::string(".") : folder;
    if (stem.back() != '/') stem += '/';
    stem += "." + name + ".";
    if (stem.size() + 6 >= PATH_MAX) return ENAMETOOLONG;

    // No end between the file's making and its name given to the end handlers.
    SignalHold hold;
    if (const int error = CreateUnusedName(stem, rights, fd, path); error != 0) return error;
    if (const int error = RemoveOnEnd(path); error != 0) {
        close(fd);
        unlink(path.c_str());
        fd = -1;
        return error;
    }
    return 0;
}

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

namespace {

// Makes .`name`.XXXXXX in the temporary folder and holds it open. The folder
// held is the one just made: this account's, closed to others (a folder
// swapped in by the name since then is not).
int MakeHeldFolder(const std::string& name, PrivateFolder& folder)
{
    folder = PrivateFolder{};
    std::string pattern = TemporaryFolder();
    if (pattern.back() != '/') pattern += '/';
    pattern += "." + name + ".XXXXXX";
    if (pattern.size() + 1 + name.size() >= PATH_MAX) return ENAMETOOLONG;
    if (mkdtemp(pattern.data()) == nullptr) return errno;
    folder.path = pattern;
    folder.fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info{};
    int error = 0;
    if (folder.fd < 0)
        error = errno;
    else if (fstat(folder.fd, &info) != 0)
        error = errno;
    else if (info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        error = EACCES;
    if (error != 0) {
        if (folder.fd >= 0) close(folder.fd);
        rmdir(folder.path.c_str());
        folder = PrivateFolder{};
        return error;
    }
    const std::string held = "/proc/self/fd/" + std::to_string(folder.fd);
    struct stat reached{};
    const bool held_works =
        stat(held.c_str(), &reached) == 0 && reached.st_dev == info.st_dev && reached.st_ino == info.st_ino;
    folder.held = held_works ? held : folder.path;
    return 0;
}

// Removes the held folder by its name only while the name still leads to it, and closes it.
void RemoveHeldFolder(int fd, const std::string& path)
{
    struct stat held{};
    struct stat named{};
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        rmdir(path.c_str());
    close(fd);
}

}  // namespace

int CreateTemporaryFile(const std::string& name, TemporaryFile& file)
{
    file = TemporaryFile{};
    // No end between the making and the names given to the end handlers.
    SignalHold hold;
    PrivateFolder folder;
    if (const int error = MakeHeldFolder(name, folder); error != 0) return error;
    file.folder_fd = folder.fd;
    file.folder = folder.path;
    file.path = file.folder + "/" + name;
    file.held_folder = folder.held;
    file.held_path = folder.held + "/" + name;
    int error = 0;
    file.fd = openat(file.folder_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) error = errno;
    if (error == 0) error = RemoveOnEnd(file.held_path, file.folder);
    if (error != 0) {
        if (file.fd >= 0) {
            close(file.fd);
            unlinkat(file.folder_fd, name.c_str(), 0);
        }
        RemoveHeldFolder(file.folder_fd, file.folder);
        file = TemporaryFile{};
    }
    return error;
}

int CreatePrivateFolder(const std::string& name, PrivateFolder& folder) { return MakeHeldFolder(name, folder); }

void RemovePrivateFolder(PrivateFolder& folder)
{
    if (folder.fd >= 0) RemoveHeldFolder(folder.fd, folder.path);
    folder = PrivateFolder{};
}

void RemoveTemporaryFile(TemporaryFile& file)
{
    if (file.folder_fd >= 0) {
        unlinkat(file.folder_fd, file.path.substr(file.folder.size() + 1).c_str(), 0);
        RemoveHeldFolder(file.folder_fd, file.folder);
        file.folder_fd = -1;
    }
    StopRemovingOnEnd();
}

}  // namespace talvorin
