// The table from a refused step of the append and its errno to the message it reports.
#include "log/log_errors.h"

#include <cerrno>

namespace talvorin {

namespace {

constexpr int kAnyError = -1;

struct ErrorRule {
    LogStep step;
    bool any_step;
    int error;
    Message message;
};

constexpr ErrorRule Only(LogStep step, int error, Message message) { return {step, false, error, message}; }
constexpr ErrorRule Any(int error, Message message) { return {LogStep::Directory, true, error, message}; }

using enum LogStep;
using enum Message;

// The first rule that fits wins: the rules of one step first, then those that
// hold at every step. A code no rule names falls to the step's own default.
constexpr ErrorRule kRules[] = {
    // The file position cannot be set, whatever the reason.
    Only(Seek, kAnyError, BadRecordNumber),

    // The current directory was removed: the folder for the log is gone.
    Only(Directory, ENOENT, PathNotFound),

    // A read-only file, a directory of the log's name, no file handle left.
    Only(Open, EACCES, PathFileAccessError),
    Only(Open, EPERM, PathFileAccessError),
    Only(Open, EISDIR, PathFileAccessError),
    Only(Open, EMFILE, PathFileAccessError),
    Only(Open, ENFILE, PathFileAccessError),

    // No room in the folder for another entry.
    Only(Create, ENOSPC, TooManyFiles),
    Only(Create, EDQUOT, TooManyFiles),

    // The disk or the quota is full.
    Only(Write, ENOSPC, DiskFull),
    Only(Write, EDQUOT, DiskFull),
    Only(Sync, ENOSPC, DiskFull),
    Only(Sync, EDQUOT, DiskFull),
    Only(Close, ENOSPC, DiskFull),
    Only(Close, EDQUOT, DiskFull),

    // The folder that should hold the log does not exist.
    Any(ENOENT, PathNotFound),
    Any(ENOTDIR, PathNotFound),

    // A lock or sharing conflict with another program.
    Any(EAGAIN, PermissionDenied),
    Any(EWOULDBLOCK, PermissionDenied),
    Any(ETXTBSY, PermissionDenied),

    // The medium is write-protected.
    Any(EROFS, PermissionDenied),

    // The drive and the medium.
    Any(ENOMEDIUM, DiskNotReady),
    Any(EMEDIUMTYPE, DiskMediaError),
    Any(ENXIO, DeviceUnavailable),
    Any(ENODEV, DeviceUnavailable),
    Any(EIO, DeviceIoError),

    Any(ENOMEM, OutOfMemory),
};

Message StepDefault(LogStep step)
{
    switch (step) {
    case Directory: return DeviceUnavailable;
    case Lock: return PermissionDenied;
    case Seek: return BadRecordNumber;
    case Open:
    case Create:
    case Read:
    case Write:
    case Sync:
    case Close: break;
    }
    return PathFileAccessError;
}

}  // namespace

Message LogErrorMessage(LogStep step, int error)
{
    for (const ErrorRule& rule : kRules) {
        const bool step_fits = rule.any_step || rule.step == step;
        const bool error_fits = rule.error == kAnyError || rule.error == error;
        if (step_fits && error_fits) return rule.message;
    }
    return StepDefault(step);
}

}  // namespace talvorin
