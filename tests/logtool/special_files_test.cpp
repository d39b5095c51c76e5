// A FIFO with no writer, or a device, where the log should be: every command of
// the log tool refuses it at once in the words it has for a log that is no
// file, and writes and makes nothing. Before, each waited on the FIFO for ever.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logtool_support.h"
#include "push_fixture.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

const std::string kRefusal = "talvorin-log: TALVORIN.DAT: cannot read: not an ordinary file\n";

struct SpecialLog {
    const char* what;
    std::function<void(const TempDir&)> make;
};

std::vector<SpecialLog> SpecialLogs()
{
    return {
        {"a FIFO", [](const TempDir& folder) { ASSERT_EQ(mkfifo(folder.File("TALVORIN.DAT").c_str(), 0600), 0); }},
        {"a link to a FIFO",
         [](const TempDir& folder) {
             ASSERT_EQ(mkfifo(folder.File("QUEUE").c_str(), 0600), 0);
             ASSERT_EQ(symlink("QUEUE", folder.File("TALVORIN.DAT").c_str()), 0);
         }},
        {"a link to an endless device",
         [](const TempDir& folder) { ASSERT_EQ(symlink("/dev/zero", folder.File("TALVORIN.DAT").c_str()), 0); }},
    };
}

TEST(SpecialFiles, CheckExportAndBackupRefuseThemAtOnce)
{
    const std::vector<std::vector<std::string>> commands = {
        {"check"}, {"export"}, {"export", "--format", "jsonl"}, {"backup", "COPY.DAT"}};
    for (const SpecialLog& log : SpecialLogs()) {
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(std::string(log.what) + ": " + ::testing::PrintToString(command));
            TempDir folder;
            log.make(folder);
            const ProcessRun run = RunLogTool(folder.path(), command);
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, kRefusal);
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(std::filesystem::exists(folder.File("COPY.DAT")));
        }
        // The workbook is refused as well, standard output a file.
        TempDir folder;
        log.make(folder);
        const ProcessRun run = RunLogToolInto(folder.path(), {"export", "--format", "xlsx"}, folder.File("out.xlsx"));
        EXPECT_EQ(run.exit_code, 1) << log.what;
        EXPECT_EQ(run.err, kRefusal) << log.what;
        EXPECT_EQ(std::filesystem::file_size(folder.File("out.xlsx")), 0u) << log.what;
    }
}

class SpecialFilesPush : public PushTest {};

TEST_F(SpecialFilesPush, PushRefusesThemAtOnceAndSendsNothing)
{
    for (const SpecialLog& log : SpecialLogs()) {
        SCOPED_TRACE(log.what);
        TempDir folder;
        log.make(folder);
        const ProcessRun run = PushLog(folder.path(), {"--branch", "north"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, kRefusal);
        EXPECT_TRUE(Pushed("north").empty());
    }
}

}  // namespace
}  // namespace talvorin::testing
