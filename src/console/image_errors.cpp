// The table from a refused step of the image load and its errno to the message it reports.
#include "console/image_errors.h"

#include <cerrno>

#include "common/error_rules.h"
#include "platform/link_rule.h"

namespace talvorin {

namespace {

using enum ImageStep;
using enum Message;

// The rules of one step first, then those that hold at every step, then each
// step's own default.
constexpr ErrorRule<ImageStep> kRules[] = {
    // The file, or a folder on its path, does not exist.
    Only(Folder, ENOENT, PathNotFound),
    Only(Open, ENOENT, FileNotFound),
    Only(Open, ENOTDIR, PathNotFound),

    // Another process holds the image for writing.
    Only(Open, EAGAIN, PermissionDenied),

    // Opening is refused: no right to read (or a link another account planted
    // in a shared folder), the name is a directory, or a FIFO, a device or a
    // socket that no image can be.
    Only(Open, EACCES, PathFileAccessError),
    Only(Open, EPERM, PathFileAccessError),
    Only(Open, EISDIR, PathFileAccessError),
    Only(Open, kNotOrdinaryFile, PathFileAccessError),

    // The drive and the medium.
    Any(ENOMEDIUM, DiskNotReady),
    Any(EMEDIUMTYPE, DiskMediaError),
    Any(EIO, DeviceIoError),

    // A code no rule names.
    Only(Folder, kAnyError, PathNotFound),
    Only(Open, kAnyError, FileNotFound),
    Any(kAnyError, BadFileMode),
};
static_assert(EndsWithCatchAll(kRules));

}  // namespace

Message ImageErrorMessage(ImageStep step, int error) { return FirstFittingMessage(kRules, step, error); }

}  // namespace talvorin
