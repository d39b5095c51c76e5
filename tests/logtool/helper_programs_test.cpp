// talvorin-log's helper programs: the tool itself loads neither the database's
// client library nor the workbook writer; the helpers run only what they are
// for; and a tool without its helpers says so instead of failing silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "logtool_support.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

TEST(HelperPrograms, OnlyTheHelpersLoadTheLargeLibraries)
{
    const struct {
        std::string program;
        bool database;
        bool workbook;
    } cases[] = {
        {kLogTool, false, false},
        {std::string(TALVORIN_BUILD_DIR) + "/talvorin-log-push", true, false},
        {std::string(TALVORIN_BUILD_DIR) + "/talvorin-log-workbook", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const ProcessRun ldd = RunProcess({"ldd", c.program});
        ASSERT_EQ(ldd.exit_code, 0) << ldd.err;
        EXPECT_EQ(ldd.out.find("libpq") != std::string::npos, c.database) << ldd.out;
        EXPECT_EQ(ldd.out.find("libxlsxwriter") != std::string::npos, c.workbook) << ldd.out;
    }
}

TEST(HelperPrograms, AHelperRunsOnlyItsOwnCommand)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), "\"1\",\"2\",\"3\",\"4\"\r\n");
    for (const char* helper : {"talvorin-log-push", "talvorin-log-workbook"}) {
        SCOPED_TRACE(helper);
        const ProcessRun run = RunProcess({std::string(TALVORIN_BUILD_DIR) + "/" + helper, "check",
                                           folder.File("TALVORIN.DAT")});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(helper) + ": talvorin-log runs it for its own command line; run talvorin-log instead\n");
    }
}

// Copied away from its helpers, the tool still checks, and says which helper
// it misses for a push and a workbook.
TEST(HelperPrograms, AToolWithoutItsHelpersSaysWhichItMisses)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), "\"1\",\"2\",\"3\",\"4\"\r\n");
    const std::string tool = folder.File("talvorin-log");
    std::filesystem::copy_file(kLogTool, tool);
    EXPECT_EQ(RunProcess({tool, "check", folder.File("TALVORIN.DAT")}).exit_code, 0);
    const struct {
        std::vector<std::string> args;
        std::string helper;
    } cases[] = {
        {{"push", "host=" + folder.path()}, "talvorin-log-push"},
        {{"export", "--format", "xlsx"}, "talvorin-log-workbook"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(folder.File("TALVORIN.DAT"));
        const ProcessRun run = RunProcess(argv);
        EXPECT_EQ(run.exit_code, 1) << c.helper;
        EXPECT_EQ(run.err, "talvorin-log: cannot run its helper " + c.helper + ": No such file or directory\n");
    }
}

}  // namespace
}  // namespace talvorin::testing
