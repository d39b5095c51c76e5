// Temporary files beside their destination, removed by the end handlers until they are put in place.
#include "platform/temp_file.h"

#include <limits.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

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
int CreateUnusedName(const std::string& stem, int& fd, std::string& path)
{
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string suffix;
        if (const int random_error = RandomSuffix(suffix); random_error != 0) return random_error;
        path = stem + suffix;
        error = CreatePrivateFile(path, fd);
    }
    return error;
}

}  // namespace

int CreateFileBeside(const std::string& folder, const std::string& name, int& fd, std::string& path)
{
    std::string stem = folder.empty() ? std::string(".") : folder;
    if (stem.back() != '/') stem += '/';
    stem += "." + name + ".";
    if (stem.size() + 6 >= PATH_MAX) return ENAMETOOLONG;

    // No end between the file's making and its name given to the end handlers.
    SignalHold hold;
    if (const int error = CreateUnusedName(stem, fd, path); error != 0) return error;
    if (const int error = RemoveOnEnd(path); error != 0) {
        close(fd);
        unlink(path.c_str());
        fd = -1;
        return error;
    }
    return 0;
}

}  // namespace talvorin
