// Appends that the file system refuses, with real files: each ends the run with
// its message, and a refused open leaves the log as it was.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "log_support.h"

namespace talvorin {
namespace {

using testing::AppendCatching;
using testing::AppendInChild;
using testing::LogFolder;
using testing::ReadFile;
using testing::WriteFile;

const IntakeRecord kRecord{"12-15-92", "Customer One", "Gold ring", "75"};
const std::string kOldLog = "\"12-14-92\",\"Customer Zero\",\"Watch\",\"40\"\r\n\x1A";

bool Exists(const std::string& path)
{
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

// Refusals of a user that is not root: the child gives up root before appending.
struct NotRootCase {
    const char* name;
    mode_t folder_mode;
    std::optional<mode_t> log_mode;  // none: no log
    Message expected;
};

void PrintTo(const NotRootCase& c, std::ostream* out) { *out << c.name; }

const NotRootCase kNotRootCases[] = {
    {"ReadOnlyLog", 0755, 0444, Message::PathFileAccessError},
    {"WriteOnlyLog", 0755, 0222, Message::PathFileAccessError},
    {"ReadOnlyFolderWithoutLog", 0555, std::nullopt, Message::PathFileAccessError},
};

class NotRootFailureTest : public ::testing::TestWithParam<NotRootCase> {};

TEST_P(NotRootFailureTest, EndsWithItsMessageAndLeavesTheLog)
{
    const NotRootCase& c = GetParam();
    LogFolder folder;
    if (c.log_mode) {
        WriteFile(folder.Log(), kOldLog);
        ASSERT_EQ(chmod(folder.Log().c_str(), *c.log_mode), 0);
    }
    ASSERT_EQ(chmod(folder.dir.path().c_str(), c.folder_mode), 0);

    const testing::ChildAppend result = AppendInChild(kRecord, testing::DropRoot);
    ASSERT_EQ(result.skip_reason, "");
    EXPECT_EQ(result.message, c.expected);
    if (c.log_mode) {
        EXPECT_EQ(ReadFile(folder.Log()), kOldLog);
    } else {
        EXPECT_FALSE(Exists(folder.Log()));
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, NotRootFailureTest, ::testing::ValuesIn(kNotRootCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AppendFailure, DirectoryNamedLikeTheLog)
{
    LogFolder folder;
    ASSERT_EQ(mkdir(folder.Log().c_str(), 0755), 0);
    EXPECT_EQ(AppendCatching(kRecord), Message::PathFileAccessError);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Log()));
}

TEST(AppendFailure, FullDiskRefusesTheWrite)
{
    LogFolder folder;
    ASSERT_EQ(symlink("/dev/full", folder.Log().c_str()), 0);
    EXPECT_EQ(AppendCatching(kRecord), Message::DiskFull);
    EXPECT_EQ(std::filesystem::read_symlink(folder.Log()), "/dev/full");
}

TEST(AppendFailure, RemovedCurrentDirectory)
{
    testing::TempDir dir;
    const std::string gone = dir.File("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    testing::ScopedChdir here(gone);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    EXPECT_EQ(AppendCatching(kRecord), Message::PathNotFound);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(AppendFailure, DanglingLinkNamedLikeTheLog)
{
    LogFolder folder;
    ASSERT_EQ(symlink("missing/TALVORIN.DAT", folder.Log().c_str()), 0);
    EXPECT_EQ(AppendCatching(kRecord), Message::PathNotFound);
    EXPECT_FALSE(Exists(folder.dir.File("missing")));
}

TEST(AppendFailure, NoFileHandleLeft)
{
    LogFolder folder;
    WriteFile(folder.Log(), kOldLog);
    const testing::ChildAppend result = AppendInChild(kRecord, [] {
        const rlimit none{0, 0};
        return setrlimit(RLIMIT_NOFILE, &none) == 0 ? std::string() : std::string("cannot lower the file limit");
    });
    ASSERT_EQ(result.skip_reason, "");
    EXPECT_EQ(result.message, Message::PathFileAccessError);
    EXPECT_EQ(ReadFile(folder.Log()), kOldLog);
}

// File systems of the child's own: a tmpfs of one page, one without room for
// another entry, a write-protected one. They need a private mount namespace (root).
TEST(AppendFailure, DiskFillsDuringTheWrite)
{
    LogFolder folder;
    const std::string old_log = std::string(4000, 'x') + "\r\n";  // the page holds 94 more bytes
    const IntakeRecord record{std::string(100, 'd'), "c", "i", "a"};  // 116 bytes
    const testing::ChildAppend result = AppendInChild(
        record,
        [&] {
            const std::string reason = testing::EnterPrivateTmpfs(folder.dir.path(), "size=4k");
            if (reason.empty()) WriteFile(testing::kLogName, old_log);
            return reason;
        },
        true);
    if (!result.skip_reason.empty()) GTEST_SKIP() << result.skip_reason;
    EXPECT_EQ(result.message, Message::DiskFull);
    // What the file system took stays: the old log and the start of the record.
    ASSERT_TRUE(result.log);
    EXPECT_EQ(result.log->size(), 4096u);
    EXPECT_EQ(*result.log, old_log + FormatIntakeRecord(record).substr(0, 4096 - old_log.size()));
}

TEST(AppendFailure, NoRoomInTheFolderForTheLog)
{
    LogFolder folder;
    const testing::ChildAppend result = AppendInChild(
        kRecord, [&] { return testing::EnterPrivateTmpfs(folder.dir.path(), "nr_inodes=1"); }, true);
    if (!result.skip_reason.empty()) GTEST_SKIP() << result.skip_reason;
    EXPECT_EQ(result.message, Message::TooManyFiles);
    EXPECT_EQ(result.log, std::nullopt);
}

TEST(AppendFailure, WriteProtectedFileSystem)
{
    LogFolder folder;
    const testing::ChildAppend result = AppendInChild(
        kRecord,
        [&] {
            std::string reason = testing::EnterPrivateTmpfs(folder.dir.path(), "size=64k");
            if (!reason.empty()) return reason;
            WriteFile(testing::kLogName, kOldLog);
            if (mount("tmpfs", ".", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                reason = std::string("cannot remount read-only: ") + std::strerror(errno);
            return reason;
        },
        true);
    if (!result.skip_reason.empty()) GTEST_SKIP() << result.skip_reason;
    EXPECT_EQ(result.message, Message::PermissionDenied);
    EXPECT_EQ(result.log, kOldLog);
}

}  // namespace
}  // namespace talvorin
