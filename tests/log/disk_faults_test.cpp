// Appends on a disk that is odd below the system calls (faults put in with
// LD_PRELOAD), each counter a process of its own: what is reported, and what
// the log holds afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>

#include "log_support.h"
#include "support/process_run.h"

namespace talvorin {
namespace {

using testing::DiskFaults;
using testing::LogFolder;
using testing::ReadFile;

const IntakeRecord kRecord{"12-15-92", "Customer One", "Gold ring", "75"};
const std::string kRecordBytes = testing::RecordBytes("12-15-92", "Customer One", "Gold ring", "75");
const std::string kOldText = "\"12-14-92\",\"Customer Zero\",\"Watch\",\"40\"\r\n";
const std::string kOldLog = kOldText + "\x1A";

struct DiskFaultCase {
    const char* name;
    bool log_there;  // else the append makes it
    int DiskFaults::*fault;
    int value;
    const char* said;  // the counter's one line
    std::string log;   // the log afterwards
};

void PrintTo(const DiskFaultCase& c, std::ostream* out) { *out << c.name; }

const DiskFaultCase kCases[] = {
    // A sync interrupted by a signal before it began is made again.
    {"InterruptedSyncsAreMadeAgain", true, &DiskFaults::interrupted_syncs, 3, "appended", kOldText + kRecordBytes},
    // Once the sync has succeeded the record is on the disk: what the close
    // says then does not make the operator type it again.
    {"CloseFailsAfterTheSyncWithEIO", true, &DiskFaults::close_errno, EIO, "appended", kOldText + kRecordBytes},
    {"CloseFailsAfterTheSyncWithENOSPC", true, &DiskFaults::close_errno, ENOSPC, "appended", kOldText + kRecordBytes},
    {"CloseFailsAfterTheSyncWithEDQUOT", true, &DiskFaults::close_errno, EDQUOT, "appended", kOldText + kRecordBytes},
    // A file system that cannot sync a folder: the new log's entry is its own affair.
    {"FolderThatCannotBeSynced", false, &DiskFaults::folder_sync_errno, EINVAL, "appended", kRecordBytes},
    // Syncs that fail: the record may be lost, so the log is put back and the run ends.
    {"FolderSyncFails", false, &DiskFaults::folder_sync_errno, EIO, "Device I/O error", ""},
    {"SyncFails", true, &DiskFaults::sync_errno, EIO, "Device I/O error", kOldLog},
    {"SyncFindsTheDiskFull", true, &DiskFaults::sync_errno, ENOSPC, "Disk full", kOldLog},
};

class DiskFaultTest : public ::testing::TestWithParam<DiskFaultCase> {};

TEST_P(DiskFaultTest, ReportsOnlyWhatMayBeLost)
{
    const DiskFaultCase& c = GetParam();
    LogFolder folder;
    if (c.log_there) testing::WriteFile(folder.Log(), kOldLog);
    DiskFaults faults;
    faults.*c.fault = c.value;
    const testing::ProcessRun run = testing::RunProcess(testing::AppendCommand({kRecord}),
                                                        testing::FaultyDiskEnvironment(faults), folder.dir.path());
    EXPECT_EQ(run.out, std::string(c.said) + "\n") << run.err;
    EXPECT_EQ(run.exit_code, c.said == std::string("appended") ? 0 : 1) << run.err;
    EXPECT_EQ(ReadFile(folder.Log()), c.log);
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFaultTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace talvorin
