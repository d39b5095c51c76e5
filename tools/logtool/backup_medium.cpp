// Telling a medium's empty mount point from the medium, by the mount tables.
#include "backup_medium.h"

#include <algorithm>

#include "platform/mounts.h"

namespace talvorin {

namespace {

// Whether `outer` is `inner` or a folder on the way to it.
bool Holds(const std::string& outer, const std::string& inner)
{
    if (outer == "/") return true;
    return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
}

bool Mounted(const std::vector<std::string>& mounted_now, const std::string& folder)
{
    return std::find(mounted_now.begin(), mounted_now.end(), folder) != mounted_now.end();
}

}  // namespace

std::string FindMissingMedium(const std::string& folder, const std::vector<std::string>& boot_mounts,
                              const std::vector<std::string>& mounted_now)
{
    for (const std::string& point : boot_mounts) {
        if (point != "/" && Holds(point, folder) && !Mounted(mounted_now, point))
            return "nothing is mounted at " + point + " (is the medium in?), which /etc/fstab names for one: the "
                   "copy would go to the disk beneath";
    }
    for (const std::string media : {"/media", "/mnt"}) {
        if (folder == media || !Holds(media, folder)) continue;
        // The deepest mount on the way: one inside media's folder is the medium.
        std::string deepest = "/";
        for (const std::string& point : mounted_now)
            if (Holds(point, folder) && point.size() > deepest.size()) deepest = point;
        if (deepest == media || !Holds(media, deepest))
            return "nothing is mounted on the way to " + folder + " under " + media +
                   " (is the medium in?): the copy would go to the disk beneath";
    }
    return {};
}

std::string FindMissingMedium(const std::string& folder)
{
    std::vector<std::string> mounted_now;
    if (ReadMountPoints(kMountedNowTable, mounted_now) != 0) return {};
    std::vector<std::string> boot_mounts;
    ReadMountPoints(kBootMountTable, boot_mounts);  // none at all without the file
    return FindMissingMedium(folder, boot_mounts, mounted_now);
}

}  // namespace talvorin
