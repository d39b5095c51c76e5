// Refusals that real files in a test cannot produce (failing drives, lock
// conflicts, exhausted memory): which message each gives, by step.
#include <cerrno>

#include <gtest/gtest.h>

#include "log/log_errors.h"

namespace talvorin {
namespace {

struct ErrorCase {
    LogStep step;
    int error;
    Message expected;
};

const ErrorCase kErrorCases[] = {
    // The same code means different things at different steps.
    {LogStep::Create, ENOSPC, Message::TooManyFiles},
    {LogStep::Create, EDQUOT, Message::TooManyFiles},
    {LogStep::Write, ENOSPC, Message::DiskFull},
    {LogStep::Write, EFBIG, Message::DiskFull},
    {LogStep::Sync, EDQUOT, Message::DiskFull},
    {LogStep::Directory, ENOENT, Message::PathNotFound},
    {LogStep::Directory, EACCES, Message::DeviceUnavailable},
    {LogStep::Directory, ERANGE, Message::DeviceUnavailable},
    {LogStep::Seek, EINVAL, Message::BadRecordNumber},
    {LogStep::Seek, EIO, Message::BadRecordNumber},
    // Defaults of each step.
    {LogStep::Open, EINVAL, Message::PathFileAccessError},
    {LogStep::Create, EACCES, Message::PathFileAccessError},
    {LogStep::Read, EINVAL, Message::PathFileAccessError},
    {LogStep::Write, EBADF, Message::PathFileAccessError},
    {LogStep::Lock, ENOLCK, Message::PermissionDenied},
    // Codes that mean the same at every step.
    {LogStep::Open, ENOTDIR, Message::PathNotFound},
    {LogStep::Open, EMFILE, Message::PathFileAccessError},
    {LogStep::Open, EAGAIN, Message::PermissionDenied},
    {LogStep::Read, EAGAIN, Message::PermissionDenied},
    {LogStep::Open, ETXTBSY, Message::PermissionDenied},
    {LogStep::Open, EROFS, Message::PermissionDenied},
    {LogStep::Create, EROFS, Message::PermissionDenied},
    {LogStep::Write, EIO, Message::DeviceIoError},
    {LogStep::Sync, EIO, Message::DeviceIoError},
    {LogStep::Read, EIO, Message::DeviceIoError},
    {LogStep::Open, ENOMEDIUM, Message::DiskNotReady},
    {LogStep::Open, EMEDIUMTYPE, Message::DiskMediaError},
    {LogStep::Open, ENXIO, Message::DeviceUnavailable},
    {LogStep::Write, ENODEV, Message::DeviceUnavailable},
    {LogStep::Open, ENOMEM, Message::OutOfMemory},
};

TEST(LogErrorMessage, GivesTheMessageOfTheStepAndCode)
{
    for (const ErrorCase& c : kErrorCases) {
        EXPECT_EQ(LogErrorMessage(c.step, c.error), c.expected)
            << "step " << static_cast<int>(c.step) << ", errno " << c.error;
    }
}

}  // namespace
}  // namespace talvorin
