// The table from a refused step of the append and its errno to the message it reports.
#include "log/log_errors.h"

#include <cerrno>

#include "common/error_rules.h"
#include "platform/link_rule.h"

namespace talvorin {

namespace {

using enum LogStep;
using enum Message;

// The rules of one step first, then those that hold at every step, then each
// step's own default.
constexpr ErrorRule<LogStep> kRules[] = {
    // The file position cannot be set, whatever the reason.
    Only(Seek, kAnyError, BadRecordNumber),

    // The current directory was removed: the folder for the log is gone.
    Only(Directory, ENOENT, PathNotFound),

    // A read-only file, a directory of the log's name, a FIFO, a device or a
    // socket, a link another account planted in a shared folder, no file
    // handle left.
    Only(Open, EACCES, PathFileAccessError),
    Only(Open, EPERM, PathFileAccessError),
    Only(Open, EISDIR, PathFileAccessError),
    Only(Open, kNotOrdinaryFile, PathFileAccessError),
    Only(Open, EMFILE, PathFileAccessError),
    Only(Open, ENFILE, PathFileAccessError),

    // No room in the folder for another entry.
    Only(Create, ENOSPC, TooManyFiles),
    Only(Create, EDQUOT, TooManyFiles),

    // The disk or the quota is full, or the file has reached the size the
    // process may make.
    Only(Write, ENOSPC, DiskFull),
    Only(Write, EFBIG, DiskFull),
    Only(Write, EDQUOT, DiskFull),
    Only(Sync, ENOSPC, DiskFull),
    Only(Sync, EDQUOT, DiskFull),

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

    // A code no rule names.
    Only(Directory, kAnyError, DeviceUnavailable),
    Only(Lock, kAnyError, PermissionDenied),
    Any(kAnyError, PathFileAccessError),
};
static_assert(EndsWithCatchAll(kRules));

}  // namespace

Message LogErrorMessage(LogStep step, int error) { return FirstFittingMessage(kRules, step, error); }

}  // namespace talvorin
