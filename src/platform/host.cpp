// The machine's name from the system.
#include "platform/host.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace talvorin {

int HostName(std::string& name)
{
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return errno;
    name = buffer;
    return 0;
}

}  // namespace talvorin
