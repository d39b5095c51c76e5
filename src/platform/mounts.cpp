// Reading mount tables with the C library's reader, which undoes their escapes (\040 for a blank).
#include "platform/mounts.h"

#include <mntent.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace talvorin {

int ReadMountPoints(const std::string& table, std::vector<std::string>& folders)
{
    folders.clear();
    FILE* file = setmntent(table.c_str(), "re");
    if (file == nullptr) return errno;
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(file, &entry, buffer, sizeof buffer) != nullptr) {
        if (entry.mnt_dir == nullptr || entry.mnt_dir[0] != '/') continue;
        if (entry.mnt_type != nullptr && std::strcmp(entry.mnt_type, "swap") == 0) continue;
        folders.emplace_back(entry.mnt_dir);
    }
    endmntent(file);
    return 0;
}

}  // namespace talvorin
