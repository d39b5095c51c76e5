// Where file systems are mounted: now (the kernel's table) and where the
// system mounts them at boot (/etc/fstab), to tell a medium's empty mount
// point from the medium itself.
#pragma once

#include <string>
#include <vector>

namespace talvorin {

// The folders of a table in the form of /etc/fstab and /proc/self/mounts:
// each entry's mount point, those of swap and of no folder ("none") left out.
// 0, or the errno the table could not be read with.
int ReadMountPoints(const std::string& table, std::vector<std::string>& folders);

inline constexpr char kMountedNowTable[] = "/proc/self/mounts";
inline constexpr char kBootMountTable[] = "/etc/fstab";

}  // namespace talvorin
