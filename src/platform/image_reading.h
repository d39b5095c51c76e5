// Opening a screen image file under a shared read lock, reading it and closing
// it: the only system calls the screen image loader makes. Each call gives back
// 0, or the errno the system refused it with; a call interrupted by a signal is
// made again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvorin {

// Opens `name` for reading and takes a shared read lock on the whole file, not
// waiting for it, so that others may read the file but not hold it for writing
// while it is loaded. Besides the errors of open itself:
//   EISDIR  the name is a directory (which open accepts for reading);
//   EAGAIN  another process holds a write lock on the file.
// The lock goes with CloseImageFile.
int OpenImageFile(const char* name, int& fd);

// Whether a folder named on the path of `name` is missing, which is what an
// ENOENT from OpenImageFile then means rather than a missing file.
bool ImageFolderMissing(const char* name);

// Reads up to `count` bytes from the file position on. `got` falls short of
// `count` only at the end of the file or when an error is given back.
int ReadImageBytes(int fd, uint8_t* bytes, size_t count, size_t& got);

void CloseImageFile(int fd);

}  // namespace talvorin
