// Opening a screen image file under a shared read lock, the way the screen
// image loader needs it; reading and closing it are the files' own calls
// (ReadAt, CloseFile). Each call gives back 0, or the errno the system refused
// it with.
#pragma once

namespace talvorin {

// Opens `name` for reading and takes a shared read lock on the whole file, not
// waiting for it, so that others may read the file but not hold it for writing
// while it is loaded. Besides the errors of open itself:
//   EISDIR  the name is a directory (which open accepts for reading);
//   EAGAIN  another process holds a write lock on the file.
// The lock goes with CloseFile.
int OpenImageFile(const char* name, int& fd);

// Whether a folder named on the path of `name` is missing, which is what an
// ENOENT from OpenImageFile then means rather than a missing file.
bool ImageFolderMissing(const char* name);

}  // namespace talvorin
