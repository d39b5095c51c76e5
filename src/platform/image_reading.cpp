// Opening a screen image file: the files' open, facts and shared lock, put together for the loader.
#include "platform/image_reading.h"

#include <cerrno>
#include <string>

#include "platform/files.h"

namespace talvorin {

int OpenImageFile(const char* name, int& fd)
{
    fd = -1;
    int opened = -1;
    if (const int error = OpenReadOnly(name, opened); error != 0) return error;

    FileFacts facts;
    if (const int error = FactsOfFile(opened, facts); error != 0) {
        CloseFile(opened);
        return error;
    }
    if (facts.kind == FileKind::Folder) {
        CloseFile(opened);
        return EISDIR;
    }

    // One try, no waiting. File systems without
    // locks are read without one.
    if (TryLockWholeFile(opened, LockKind::Shared) == EAGAIN) {
        CloseFile(opened);
        return EAGAIN;
    }
    fd = opened;
    return 0;
}

bool ImageFolderMissing(const char* name)
{
    const std::string path(name);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;  // current or root folder
    FileFacts facts;
    const int error = FactsOfPath(path.substr(0, slash), facts);
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace talvorin
