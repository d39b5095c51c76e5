// A disk that is slow or odd, put below a program under test: loaded with
// LD_PRELOAD, it wraps fsync, fdatasync and close as the environment says.
//
//   FILE_FAULTS_NAME=TALVORIN.DAT     the file (by the last part of its name) the file faults touch
//   FILE_FAULTS_SYNC_DELAY_MS=N       each sync of it takes N ms more; -1: it never ends
//   FILE_FAULTS_SYNC_EINTR=N          its first N syncs are interrupted (EINTR) before they begin
//   FILE_FAULTS_SYNC_ERRNO=E          after those, each of its syncs reports errno E and does nothing
//   FILE_FAULTS_CLOSE_ERRNO=E         closing it closes it, then reports errno E
//   FILE_FAULTS_FOLDER_SYNC_ERRNO=E   a sync of any folder reports errno E and does nothing
//
// When the sync of the file begins, "sync\n" is appended to the file that
// FILE_FAULTS_SYNC_NOTE names, so that a test can wait for that moment.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);
static int g_interrupted_syncs;  // syncs of the file interrupted so far

// The call of that name in the libraries after this one (the C library's).
static void FindNext(const char* name, int (**call)(int))
{
    if (*call) return;
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(call, &found, sizeof found);  // POSIX: a data pointer that holds a function's address
}

static void FindRealCalls(void)
{
    FindNext("fsync", &real_fsync);
    FindNext("fdatasync", &real_fdatasync);
    FindNext("close", &real_close);
}

static long Setting(const char* name, long otherwise)
{
    const char* value = getenv(name);
    return value && *value ? strtol(value, NULL, 10) : otherwise;
}

// Whether `fd` is an ordinary file whose name ends in FILE_FAULTS_NAME.
static int IsTheFile(int fd)
{
    const char* name = getenv("FILE_FAULTS_NAME");
    struct stat info;
    if (!name || !*name || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    const char* last = strrchr(target, '/');
    return strcmp(last ? last + 1 : target, name) == 0;
}

static int IsFolder(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

static void NoteSync(void)
{
    const char* note = getenv("FILE_FAULTS_SYNC_NOTE");
    if (!note || !*note) return;
    const int fd = open(note, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, "sync\n", 5) != 5) {
        // A note that could not be written only makes the test wait longer.
    }
    real_close(fd);
}

static void SleepMillis(long ms)
{
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The fault of a sync of `fd`: -1 with errno set, or 0 to sync for real.
static int SyncFault(int fd)
{
    FindRealCalls();
    const int saved = errno;
    if (IsFolder(fd)) {
        const long error = Setting("FILE_FAULTS_FOLDER_SYNC_ERRNO", 0);
        errno = error != 0 ? (int)error : saved;
        return error != 0 ? -1 : 0;
    }
    if (!IsTheFile(fd)) {
        errno = saved;
        return 0;
    }
    NoteSync();
    if (g_interrupted_syncs < Setting("FILE_FAULTS_SYNC_EINTR", 0)) {
        ++g_interrupted_syncs;
        errno = EINTR;
        return -1;
    }
    const long error = Setting("FILE_FAULTS_SYNC_ERRNO", 0);
    if (error != 0) {
        errno = (int)error;
        return -1;
    }
    const long delay = Setting("FILE_FAULTS_SYNC_DELAY_MS", 0);
    if (delay < 0) {
        for (;;) pause();
    }
    if (delay > 0) SleepMillis(delay);
    errno = saved;
    return 0;
}

int fsync(int fd)
{
    if (SyncFault(fd) != 0) return -1;
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    if (SyncFault(fd) != 0) return -1;
    return real_fdatasync(fd);
}

int close(int fd)
{
    FindRealCalls();
    const int saved = errno;
    const long error = Setting("FILE_FAULTS_CLOSE_ERRNO", 0);
    const int faulty = error != 0 && IsTheFile(fd);
    errno = saved;
    const int result = real_close(fd);
    if (result == 0 && faulty) {
        errno = (int)error;
        return -1;
    }
    return result;
}
