// The file system calls of the intake log, each giving back 0 or the errno.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talvorin {

// Wraps the system's calls on descriptors and paths, so that callers see error codes instead of
// errno. The opening functions share OpenFile and hand the caller a descriptor, which the caller
// then reads, writes, locks, syncs and closes. The whole-file lock functions share one description
// of the range, and the two ways of taking a file's facts share one filling step. Calls cut off by
// a signal are mostly made again here; the waiting lock is the exception its caller depends on.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

int Error(int result) { return result < 0 ? errno : 0; }

// A file this makes holds the shop's records: the kernel narrows these rights by the umask.
constexpr mode_t kRecordFileRights = 0660;

// Every name is opened under the rule for links in folders others can write.
int OpenFile(const std::string& path, int flags, int& fd, mode_t rights = kRecordFileRights)
{
    return OpenUnderLinkRule(path, flags, rights, fd);
}

}  // namespace

int CurrentDirectory(std::string& path)
{
    // With no buffer given, the C library allocates one of the size needed, which is freed here
    // once copied.
    char* name = getcwd(nullptr, 0);
    if (!name) return errno;
    path = name;
    std::free(name);
    return 0;
}

int OpenReadWrite(const std::string& path, int& fd) { return OpenFile(path, O_RDWR, fd); }

int OpenWriteOnly(const std::string& path, int& fd) { return OpenFile(path, O_WRONLY, fd); }

int OpenOrCreateReadWrite(const std::string& path, int& fd) { return OpenFile(path, O_RDWR | O_CREAT, fd); }

int CreateNewFile(const std::string& path, unsigned rights, int& fd)
{
    // O_EXCL makes an existing name fail with EEXIST instead of being opened. The caller's rights
    // can only narrow 0660: 0644 becomes 0640, before the umask takes its part.
    return OpenFile(path, O_RDWR | O_CREAT | O_EXCL, fd, kRecordFileRights & static_cast<mode_t>(rights));
}

int ResolvedPath(const std::string& path, std::string& resolved)
{
    char* name = realpath(path.c_str(), nullptr);
    if (!name) return errno;
    resolved = name;
    std::free(name);
    return 0;
}

int FolderOfFile(const std::string& path, std::string& folder)
{
    if (const int error = ResolvedPath(path, folder); error != 0) return error;
    const size_t slash = folder.find_last_of('/');
    // The name is absolute after realpath, so a slash is found. `/data/x.dat` has its last slash
    // at 5 and becomes `/data`; for `/x.dat` the slash is at 0 and must stay, giving `/`.
    folder.erase(slash == 0 ? 1 : slash);
    return 0;
}

int FileLength(int fd, int64_t& length)
{
    struct stat info{};
    if (fstat(fd, &info) != 0) return errno;
    length = info.st_size;
    return 0;
}

// Reads by offset and leaves the file position alone. Meeting the end of the file is no error: the
// result is 0 and got is less than count, which callers must check.
int ReadAt(int fd, int64_t offset, char* bytes, size_t count, size_t& got)
{
    got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, bytes + got, count - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int SetPosition(int fd, int64_t offset)
{
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

// Makes one write that counts, so success may still mean a part: written says how much was taken,
// and the rest is the caller's to handle.
int WriteBytes(int fd, const char* bytes, size_t count, size_t& written)
{
    written = 0;
    ssize_t n;
    do {
        n = write(fd, bytes, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    written = static_cast<size_t>(n);
    return 0;
}

int WriteAt(int fd, int64_t offset, const char* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing would keep this loop going for ever, so it is reported as an
        // error.
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int TruncateFile(int fd, int64_t length)
{
    int result;
    do {
        result = ftruncate(fd, static_cast<off_t>(length));
    } while (result < 0 && errno == EINTR);
    return Error(result);
}

int SyncFile(int fd)
{
    int result;
    do {
        result = fsync(fd);
    } while (result < 0 && errno == EINTR);
    return Error(result);
}

// Syncing a file does not by itself put its name on the disk; the folder's entry needs a sync of
// its own after a file is made or renamed.
int SyncFolder(const std::string& path)
{
    int fd = -1;
    const int error = OpenFile(path, O_RDONLY | O_DIRECTORY, fd);
    if (error != 0) return error;
    const int sync_error = SyncFile(fd);
    CloseFile(fd);  // opened only to be synced: what the close says changes nothing
    // A file system that cannot sync a folder keeps its entries by itself.
    return sync_error == EINVAL ? 0 : sync_error;
}

namespace {

struct flock WholeFile(short type)
{
    // The zeroed start matters: the F_OFD_ commands demand that l_pid be 0 and refuse the call
    // with EINVAL otherwise.
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however far the file grows
    return lock;
}

// The descriptor must fit the kind: a shared lock needs one open for reading, an exclusive lock
// one open for writing, else fcntl gives EBADF.
short LockType(LockKind kind) { return kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK; }

}  // namespace

int TryLockWholeFile(int fd, LockKind kind)
{
    struct flock lock = WholeFile(LockType(kind));
    int result;
    do {
        // An F_OFD_ lock belongs to the open file description, not to the process: two separate
        // opens in one process shut each other out, and closing another descriptor of the same
        // file does not drop the lock.
        result = fcntl(fd, F_OFD_SETLK, &lock);
    } while (result < 0 && errno == EINTR);
    // Some systems name a lock in the way EACCES.
    return result == 0 ? 0 : errno == EACCES ? EAGAIN : errno;
}

int WaitForWholeFileLock(int fd, LockKind kind)
{
    struct flock lock = WholeFile(LockType(kind));
    // EINTR is passed on and not retried. WaitForLogLock counts on this: an interrupted wait is
    // its chance to look at the queue and give up; a loop here would keep it waiting.
    return Error(fcntl(fd, F_OFD_SETLKW, &lock));
}

int FindLockHolder(int fd, LockKind kind, LockHolder& holder)
{
    struct flock lock = WholeFile(LockType(kind));
    // Asks whether the lock could be had, without taking it. The kernel overwrites the struct with
    // one lock that stands in the way, or sets its type to F_UNLCK when none does. On an error
    // holder keeps its old contents.
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return errno;
    holder = LockHolder{};
    if (lock.l_type == F_UNLCK) return 0;
    holder.held = true;
    holder.exclusive = lock.l_type == F_WRLCK;
    holder.start = lock.l_start;
    holder.length = lock.l_len;
    // This is -1 when the lock in the way is itself an F_OFD_ lock, as those have no owning
    // process.
    holder.pid = lock.l_pid;
    return 0;
}

int UnlockWholeFile(int fd)
{
    struct flock lock = WholeFile(F_UNLCK);
    return Error(fcntl(fd, F_OFD_SETLK, &lock));
}

int CloseFile(int fd)
{
    // The descriptor is gone whatever close answers; EINTR is not a failure to retry.
    const int result = close(fd);
    return result < 0 && errno != EINTR ? errno : 0;
}

int OpenReadOnly(const std::string& path, int& fd) { return OpenFile(path, O_RDONLY, fd); }

namespace {

void TakeFacts(const struct stat& info, FileFacts& facts)
{
    facts.kind = S_ISREG(info.st_mode) ? FileKind::Ordinary : S_ISDIR(info.st_mode) ? FileKind::Folder : FileKind::Other;
    facts.device = static_cast<uint64_t>(info.st_dev);
    facts.inode = static_cast<uint64_t>(info.st_ino);
    facts.permissions = static_cast<unsigned>(info.st_mode & 0777);
    facts.length = info.st_size;
    // The status change time, not the time of last writing: it moves with a write that keeps the
    // length and also with a change of rights. One second and 5 ns give 1,000,000,005.
    facts.changed_ns = static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    // 0 stands for not known; Facts puts the real time in afterwards, so it must call this first.
    facts.birth_ns = 0;
}

// The birth time where the system and the file system keep one: statx, with
// the plain stat where the system has no statx.
int Facts(int folder_fd, const char* path, int flags, FileFacts& facts)
{
    struct statx extended{};
    if (statx(folder_fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
        // The statx answer is copied into a plain stat so that both routes go through TakeFacts
        // and give device, inode and times in the same form.
        struct stat info{};
        info.st_mode = extended.stx_mode;
        info.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        info.st_ino = static_cast<ino_t>(extended.stx_ino);
        info.st_size = static_cast<off_t>(extended.stx_size);
        info.st_ctim.tv_sec = static_cast<time_t>(extended.stx_ctime.tv_sec);
        info.st_ctim.tv_nsec = static_cast<long>(extended.stx_ctime.tv_nsec);
        TakeFacts(info, facts);
        // statx can succeed without a birth time, and only the mask tells whether the field was
        // filled.
        if ((extended.stx_mask & STATX_BTIME) != 0)
            facts.birth_ns = extended.stx_btime.tv_sec * 1'000'000'000 + extended.stx_btime.tv_nsec;
        return 0;
    }
    // Only a missing statx leads to the plain calls; any other errno is about the file itself and
    // goes to the caller.
    if (errno != ENOSYS) return errno;
    struct stat info{};
    const int result = (flags & AT_EMPTY_PATH) != 0 ? fstat(folder_fd, &info) : stat(path, &info);
    if (result != 0) return errno;
    TakeFacts(info, facts);
    return 0;
}

}  // namespace

// The empty path together with AT_EMPTY_PATH makes statx describe the open descriptor itself, so a
// rename meanwhile does not matter.
int FactsOfFile(int fd, FileFacts& facts) { return Facts(fd, "", AT_EMPTY_PATH, facts); }

int FactsOfPath(const std::string& path, FileFacts& facts) { return Facts(AT_FDCWD, path.c_str(), 0, facts); }

void AdviseSequentialRead(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// Length 0 means to the end of the file. This is advice only, so the result is ignored; pages not
// yet written to the disk are not dropped, and a sync has to come before it to free those.
void DropCachedPages(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

int SetPermissions(int fd, unsigned permissions) { return Error(fchmod(fd, static_cast<mode_t>(permissions))); }

// An existing file at the new name is replaced in one step. Both names must lie on the same file
// system, else the result is EXDEV.
int RenameFile(const std::string& from, const std::string& to) { return Error(rename(from.c_str(), to.c_str())); }

int RemoveFile(const std::string& path) { return Error(unlink(path.c_str())); }

QuietStandardError::QuietStandardError()
{
    // The copy is numbered 3 or higher, so it cannot land on a standard stream that happens to be
    // closed.
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirected only when the old stream was saved, since the destructor could not bring it back
    // otherwise. The change holds for the whole process, all threads included.
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

QuietStandardError::~QuietStandardError()
{
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

}  // namespace talvorin
