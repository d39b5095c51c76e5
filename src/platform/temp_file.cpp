// Temporary files beside their destination, removed by the end handlers until they are put in place.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/signals.h"

namespace talvorin {

int CreateFileBeside(const std::string& folder, const std::string& name, int& fd, std::string& path)
{
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (pattern.back() != '/') pattern += '/';
    pattern += "." + name + ".XXXXXX";
    if (pattern.size() >= PATH_MAX) return ENAMETOOLONG;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');

    // No end between the file's making and its name given to the end handlers.
    SignalHold hold;
    fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    path = buffer.data();
    if (const int error = RemoveOnEnd(path); error != 0) {
        close(fd);
        unlink(path.c_str());
        fd = -1;
        return error;
    }
    return 0;
}

}  // namespace talvorin
