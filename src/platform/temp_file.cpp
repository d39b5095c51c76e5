// Temporary files beside their destination or in the temporary folder, removed by the end handlers until they are put in place or done with.
#include "platform/temp_file.h"

#include <limits.h>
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

int CreateTemporaryFile(const std::string& name, int& fd, std::string& folder, std::string& path)
{
    fd = -1;
    std::string stem = TemporaryFolder();
    if (stem.back() != '/') stem += '/';
    std::string pattern = stem + "." + name + ".XXXXXX";
    if (pattern.size() + 1 + name.size() >= PATH_MAX) return ENAMETOOLONG;

    // No end between the making and the names given to the end handlers.
    SignalHold hold;
    if (mkdtemp(pattern.data()) == nullptr) return errno;
    folder = pattern;
    path = folder + "/" + name;
    int error = CreateNewFile(path, 0600, fd);
    if (error == 0) error = RemoveOnEnd(path, folder);
    if (error != 0) {
        if (fd >= 0) close(fd);
        fd = -1;
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    return error;
}

int CreatePrivateFolder(const std::string& name, std::string& folder)
{
    std::string pattern = TemporaryFolder();
    if (pattern.back() != '/') pattern += '/';
    pattern += "." + name + ".XXXXXX";
    if (pattern.size() >= PATH_MAX) return ENAMETOOLONG;
    if (mkdtemp(pattern.data()) == nullptr) return errno;
    folder = pattern;
    return 0;
}

int RemoveFolder(const std::string& folder) { return rmdir(folder.c_str()) == 0 ? 0 : errno; }

void RemoveTemporaryFile(const std::string& folder, const std::string& path)
{
    unlink(path.c_str());
    rmdir(folder.c_str());
    StopRemovingOnEnd();
}

}  // namespace talvorin
