// A backup holds the shop's records as the log does: no rights for other
// accounts, whatever the umask leaves, and never more open than the log.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "logtool_support.h"
#include "support/intake_session.h"
#include "support/process_state.h"

namespace talvorin::testing {
namespace {

struct RightsCase {
    mode_t umask;
    mode_t log;
    mode_t copy;
};

void PrintTo(const RightsCase& c, std::ostream* out) { *out << std::oct << "umask " << c.umask << ", log " << c.log; }

const RightsCase kCases[] = {
    {022, 0644, 0640},  // an old log any account could read: its copy is not
    {002, 0664, 0660},  // counters sharing a group, as the shared-folder set-up has them
    {077, 0660, 0600},
    {000, 0666, 0660},
    {002, 0600, 0600},  // a log kept to its owner: so is its copy
};

class BackupRightsTest : public ::testing::TestWithParam<RightsCase> {};

TEST_P(BackupRightsTest, TheCopyIsPrivate)
{
    const RightsCase& c = GetParam();
    TempDir folder;
    const std::string log = folder.File("TALVORIN.DAT");
    WriteFile(log, IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}));
    ASSERT_EQ(chmod(log.c_str(), c.log), 0);

    const mode_t mask = umask(c.umask);
    const ProcessRun run = RunLogTool(folder.path(), {"backup", "COPY.DAT"});
    umask(mask);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    struct stat info{};
    ASSERT_EQ(stat(folder.File("COPY.DAT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.copy) << std::oct << (info.st_mode & 0777);
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.log) << "the log keeps its rights";
}

INSTANTIATE_TEST_SUITE_P(Umasks, BackupRightsTest, ::testing::ValuesIn(kCases));

// The copy has its rights from the moment it is made, while it is written:
// a group member never finds it open to the group on its way, here beside a
// log kept to its owner in a folder of counters sharing a group.
TEST(BackupRights, TheCopyUnderWayIsNoMoreOpenThanTheLog)
{
    TempDir folder;
    const std::string log = folder.File("TALVORIN.DAT");
    const std::string record = IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"});
    std::string bytes;
    while (bytes.size() < (size_t{64} << 20)) bytes += record;
    WriteFile(log, bytes);
    ASSERT_EQ(chmod(log.c_str(), 0600), 0);

    const mode_t mask = umask(002);
    ProcessRun run;
    std::thread backup([&] { run = RunLogTool(folder.path(), {"backup", "COPY.DAT"}); });
    struct stat seen{};
    const bool found = WaitUntil([&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path(), error))
            if (entry.path().filename().string().starts_with(".COPY.DAT.") && lstat(entry.path().c_str(), &seen) == 0)
                return true;
        return false;
    });
    backup.join();
    umask(mask);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (!found) GTEST_SKIP() << "the copy was in place before it could be seen on its way";
    EXPECT_EQ(seen.st_mode & 0777, 0600u) << std::oct << (seen.st_mode & 0777);
}

}  // namespace
}  // namespace talvorin::testing
