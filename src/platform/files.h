// Thin calls into the file system for the intake log. Each gives back 0, or the
// errno the system refused the call with; a call interrupted by a signal is
// made again. Offsets and lengths are 64-bit.
//
// Every call here that opens a name opens it under the link rule of
// link_rule.h: a link that another account planted in a folder it may write is
// not followed (EACCES), and a FIFO, a device or a socket is refused at once
// (kNotOrdinaryFile) instead of being waited on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/link_rule.h"

namespace talvorin {

// The current working directory as an absolute name.
int CurrentDirectory(std::string& path);

// Opens an existing file; no lock or sharing restriction is asked for.
int OpenReadWrite(const std::string& path, int& fd);
int OpenWriteOnly(const std::string& path, int& fd);

// Every file made here holds the shop's records (the log, a backup, what a
// push keeps): it gets the rights of a private file, read and write for its
// owner and its group and none for others, narrowed further by the umask
// (-rw-r----- under 022, -rw-rw---- under 002 for counters sharing a group).
// A file there already keeps the rights it has.

// Opens the file for reading and writing, making it empty where it is missing
// (through a link to a missing file too). A file there already, or made by
// another at the same moment, is opened as it is: never emptied.
int OpenOrCreateReadWrite(const std::string& path, int& fd);

// Makes a new, empty file, open for reading and writing, with a private file's
// rights cut down to `rights` as well, from the moment it is there: 0600 for a
// file in a folder that others share, such as /tmp; a copy of the log gets no
// more than the log has. An entry of that name already there is left alone:
// EEXIST.
int CreateNewFile(const std::string& path, unsigned rights, int& fd);

// The folder that holds the file a name leads to, links followed.
int FolderOfFile(const std::string& path, std::string& folder);

// The absolute name of the file a name leads to, links followed.
int ResolvedPath(const std::string& path, std::string& resolved);

int FileLength(int fd, int64_t& length);

// Reads up to `count` bytes from `offset` on; `got` falls short only at the end
// of the file.
int ReadAt(int fd, int64_t offset, char* bytes, size_t count, size_t& got);

// Sets the file position to an absolute offset.
int SetPosition(int fd, int64_t offset);

// One write at the file position; `written` is what the file system took.
int WriteBytes(int fd, const char* bytes, size_t count, size_t& written);

// Writes all of `bytes` at `offset`, without moving the file position.
int WriteAt(int fd, int64_t offset, const char* bytes, size_t count);

// Cuts the file to `length` bytes.
int TruncateFile(int fd, int64_t length);

// Puts the file's data, or a folder's entries, on the disk. A folder on a file
// system that cannot sync folders (EINVAL) counts as synced.
int SyncFile(int fd);
int SyncFolder(const std::string& path);

// Advisory locks on the whole file, however far it grows, for this open file
// (open-file-description locks: they go with its last close). A write lock
// for an append, read locks for readers, which share them; they meet the
// byte-range locks of other programs (fcntl, lockf), not flock(2).
enum class LockKind { Exclusive, Shared };

// One try: EAGAIN while another holds a lock in the way on any part of it.
int TryLockWholeFile(int fd, LockKind kind);

// Waits in the kernel's queue until the lock is held (0), or until a signal
// ends the wait (EINTR), so that the waiter may look at the queue (TimerTicks
// in signals.h) and wait again.
int WaitForWholeFileLock(int fd, LockKind kind);

// A lock in the way of one of `kind`, as the system names it: the first that
// conflicts, or none (held false). Locks of other open files carry pid -1.
struct LockHolder {
    bool held = false;
    bool exclusive = false;
    int64_t start = 0;
    int64_t length = 0;  // 0: to the end
    int pid = 0;
    bool operator==(const LockHolder&) const = default;
};
int FindLockHolder(int fd, LockKind kind, LockHolder& holder);

int UnlockWholeFile(int fd);

int CloseFile(int fd);

// --- reading the log from outside the program, and copying it ---------------

int OpenReadOnly(const std::string& path, int& fd);

enum class FileKind { Ordinary, Folder, Other };

struct FileFacts {
    FileKind kind = FileKind::Other;
    uint64_t device = 0;
    uint64_t inode = 0;
    unsigned permissions = 0;  // the rwx bits
    int64_t length = 0;
    int64_t changed_ns = 0;  // when its content or its rights last changed (the status change time)
    // When the file was made, in nanoseconds since 1970; 0 where the file
    // system does not keep it. With the device and the inode it tells a file
    // from a later one that was given the inode of a removed one.
    int64_t birth_ns = 0;
};

int FactsOfFile(int fd, FileFacts& facts);
// Follows a symbolic link to what it names.
int FactsOfPath(const std::string& path, FileFacts& facts);

// Hints for a file read once from start to end, and for reading again from the
// disk what was written (the cached pages are dropped; only clean pages go).
void AdviseSequentialRead(int fd);
void DropCachedPages(int fd);

// Narrows an open file's rights to `permissions` (a file made before, kept private).
int SetPermissions(int fd, unsigned permissions);
int RenameFile(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);

// Standard error goes to /dev/null while this lives, then back where it was:
// around a library's calls that write messages of their own there, where the
// caller says what went wrong in its own one line.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

}  // namespace talvorin
