// Anonymous in-memory files: made with memfd_create, filled and read back through the files' calls.
#include "platform/memory_file.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/all_bytes.h"
#include "platform/files.h"

namespace talvorin {

MemoryFile::MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC))
{
    if (fd_ < 0) error_ = errno;
}

MemoryFile::~MemoryFile()
{
    if (fd_ >= 0) CloseFile(fd_);
}

int MemoryFile::Fill(const std::string& bytes)
{
    size_t written = 0;
    if (const int error = WriteAllBytes(fd_, bytes.data(), bytes.size(), written); error != 0) return error;
    return SetPosition(fd_, 0);
}

std::string MemoryFile::Contents() const
{
    std::string bytes;
    if (SetPosition(fd_, 0) == 0) ReadToEnd(fd_, bytes);
    return bytes;
}

}  // namespace talvorin
