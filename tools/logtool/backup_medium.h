// Whether the folder a backup is to go to is the medium meant for it, or the
// empty folder it is mounted on: a stick not in, a share not mounted, where a
// copy would land on the internal disk beneath and be taken for the backup.
#pragma once

#include <string>
#include <vector>

namespace talvorin {

// Why the copy must not go to `folder` (an absolute name, links followed), or
// empty when it may: a folder that `boot_mounts` (/etc/fstab's mount points)
// names, on the way to `folder` or `folder` itself, has nothing of
// `mounted_now` on it; or `folder` lies under /media or /mnt and nothing is
// mounted between there and it.
std::string FindMissingMedium(const std::string& folder, const std::vector<std::string>& boot_mounts,
                              const std::vector<std::string>& mounted_now);

// The same for `folder` as it stands, with the system's tables; a system
// whose mount table cannot be read is not asked.
std::string FindMissingMedium(const std::string& folder);

}  // namespace talvorin
