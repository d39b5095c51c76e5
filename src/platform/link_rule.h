// Opening a file by its name so that no other account can turn the name
// against the one running: links are followed under the rule the kernel keeps
// for sticky folders, here for every folder that others can write, and
// anything but an ordinary file or a folder is refused before it is opened.
#pragma once

#include <cerrno>
#include <string>

namespace talvorin {

// What an open gives back for a name that leads to a FIFO, a device or a
// socket: such a file could hold the reader up for ever, or be a device.
inline constexpr int kNotOrdinaryFile = ESPIPE;

// Opens `path` with the open(2) `flags`; O_CREAT makes a missing file (also at
// the end of a link) with `rights`, narrowed by the umask. Every link on the
// way is read and followed here, one step at a time from an open folder, never
// by the kernel, so that nothing is swapped in between a look and an open:
//   - a link in a folder that its group or others may write is followed only
//     when it belongs to the account running or to the folder's owner, else
//     EACCES, as the kernel answers for a sticky folder;
//   - a name that leads to anything but an ordinary file or a folder gives
//     kNotOrdinaryFile without that file being opened (O_DIRECTORY: a folder
//     only, else ENOTDIR);
//   - with O_CREAT and O_EXCL a link is an entry there already (EEXIST) and is
//     not followed;
//   - more than 40 links on the way give ELOOP.
// Otherwise the errno of open(2). The descriptor is closed on exec.
int OpenUnderLinkRule(const std::string& path, int flags, unsigned rights, int& fd);

}  // namespace talvorin
