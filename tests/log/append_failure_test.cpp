// Appends that the file system refuses, with real files: each ends the run with
// its message, and a refused open leaves the log as it was.
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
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
using testing::RecordOfLength;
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

// What the folder holds, links not followed: each name with its kind, a
// link's target and a file's length.
std::string FolderContents(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::string listing;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        listing += entry.path().string() + " " + std::to_string(static_cast<int>(entry.symlink_status().type()));
        if (entry.is_symlink()) listing += " -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) listing += " " + std::to_string(entry.file_size());
        listing += "\n";
    }
    return listing;
}

// Something other than a log stands at the log's name, or on the way to it:
// each refusal is reported with its message, and the folder is left as it
// was. A device, a socket or a FIFO is no log: it is refused before it is
// opened, as a folder is.
TEST(AppendFailure, SomethingElseInThePlaceOfTheLog)
{
    struct Case {
        const char* what;
        std::function<void(const LogFolder&)> make;
        Message expected;
    };
    const auto link_to = [](std::string target) {
        return [target](const LogFolder& folder) { ASSERT_EQ(symlink(target.c_str(), folder.Log().c_str()), 0); };
    };
    const std::string this_program = std::filesystem::read_symlink("/proc/self/exe");
    const Case cases[] = {
        {"a folder", [](const LogFolder& folder) { ASSERT_EQ(mkdir(folder.Log().c_str(), 0755), 0); },
         Message::PathFileAccessError},
        {"a link to a device", link_to("/dev/full"), Message::PathFileAccessError},
        {"a link into a missing folder", link_to("missing/TALVORIN.DAT"), Message::PathNotFound},
        {"a link through a plain file", [&](const LogFolder& folder) {
             WriteFile(folder.dir.File("PLAIN"), "x");
             link_to("PLAIN/TALVORIN.DAT")(folder);
         },
         Message::PathNotFound},
        // Another program holds it: this very test program, running.
        {"a link to a running program", link_to(this_program), Message::PermissionDenied},
        {"a socket", [](const LogFolder&) {  // bound by its name in the current folder, the log's
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, testing::kLogName, sizeof address.sun_path - 1);
             ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             close(fd);
         },
         Message::PathFileAccessError},
        // An ordinary file that cannot take the bytes: memory with nothing at offset 0.
        {"a link to the program's memory", link_to("/proc/self/mem"), Message::DeviceIoError},
        {"a FIFO", [](const LogFolder& folder) { ASSERT_EQ(mkfifo(folder.Log().c_str(), 0644), 0); },
         Message::PathFileAccessError},
        {"a link to a FIFO", [&](const LogFolder& folder) {
             ASSERT_EQ(mkfifo(folder.dir.File("QUEUE").c_str(), 0644), 0);
             link_to("QUEUE")(folder);
         },
         Message::PathFileAccessError},
    };
    const std::string program_before = ReadFile(this_program);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFolder folder;
        c.make(folder);
        const std::string before = FolderContents(folder.dir.path());
        EXPECT_EQ(AppendCatching(kRecord), c.expected);
        EXPECT_EQ(FolderContents(folder.dir.path()), before);
    }
    EXPECT_EQ(ReadFile(this_program), program_before);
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

// A write that the disk or the file-size limit cuts short in the middle of the
// record, or refuses outright: the log is put back byte for byte (its length,
// and the bytes after the end mark the record was written over), and once
// there is room the next append makes a clean line.
struct FailedWriteCase {
    const char* name;
    size_t record_length;
    std::function<std::string(const std::string& folder)> fill;  // makes the write fail; a reason to skip
    std::function<void()> free_room;
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

// Lines, the end mark, and what follows the mark: 4023 bytes.
const std::string kLongOldLog = std::string(3998, 'x') + "\r\n" + "\x1A" + std::string(20, 'z') + "\r\n";
constexpr size_t kLongOldText = 4000;  // where the mark stands

// A tmpfs of two pages: the log takes one, a filler file the other.
std::string FillTmpfs(const std::string& folder)
{
    std::string reason = testing::EnterPrivateTmpfs(folder, "size=8k");
    if (!reason.empty()) return reason;
    WriteFile(testing::kLogName, kLongOldLog);
    WriteFile("FILLER", std::string(4096, 'f'));
    return {};
}

// The file-size limit `room` bytes past the end mark (at the mark: the write is
// refused outright), with SIGXFSZ ignored as the program has it.
std::function<std::string(const std::string&)> LimitFileSize(size_t room)
{
    return [room](const std::string&) {
        WriteFile(testing::kLogName, kLongOldLog);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLongOldText + room, RLIM_INFINITY};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::string("cannot limit the file size");
    };
}

void LiftFileSizeLimit()
{
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
}

const FailedWriteCase kFailedWriteCases[] = {
    {"DiskFillsInTheRecord", 116, FillTmpfs, [] { unlink("FILLER"); }},
    {"DiskFillsInALongRecord", 700, FillTmpfs, [] { unlink("FILLER"); }},
    {"FileSizeLimitInTheRecord", 116, LimitFileSize(10), LiftFileSizeLimit},
    {"FileSizeLimitAtTheMark", 116, LimitFileSize(0), LiftFileSizeLimit},
};

class FailedWriteTest : public ::testing::TestWithParam<FailedWriteCase> {};

TEST_P(FailedWriteTest, PutsTheLogBackAndTheNextAppendMakesACleanLine)
{
    const FailedWriteCase& c = GetParam();
    LogFolder folder;
    const IntakeRecord record = RecordOfLength(c.record_length);
    ASSERT_EQ(FormatIntakeRecord(record).size(), c.record_length);
    const testing::ChildAppends result = testing::AppendsInChild(
        {record, record}, [&] { return c.fill(folder.dir.path()); }, c.free_room, true);
    if (!result.skip_reason.empty()) GTEST_SKIP() << result.skip_reason;
    ASSERT_EQ(result.appends.size(), 2u);
    EXPECT_EQ(result.appends[0].message, Message::DiskFull);
    EXPECT_EQ(result.appends[0].log, kLongOldLog);
    EXPECT_EQ(result.appends[1].message, std::nullopt);
    std::string expected = kLongOldLog;
    expected.replace(kLongOldText, std::min(c.record_length, expected.size() - kLongOldText), FormatIntakeRecord(record));
    EXPECT_EQ(result.appends[1].log, expected);
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteTest, ::testing::ValuesIn(kFailedWriteCases),
                         [](const auto& test) { return std::string(test.param.name); });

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
