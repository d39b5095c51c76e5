// The back office's pages in a real browser over a log the real talvorin
// wrote, with hostile answers, accents, £ and empty answers: every cell is the
// export's, nothing runs and nothing is injected, paging gives the whole
// export, one audit entry for each page, the day printed to PDF and read
// back, and the police's sign-in with its case reference. One browser for the
// whole program (browser_check.py); no browser or server is left running.
#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "access/json_text.h"
#include "log/intake_log.h"
#include "../logtool/logtool_support.h"
#include "office_process.h"
#include "support/process_run.h"

namespace talvorin::testing {
namespace {

const std::string kHostileText = "<script>document.title='pwned'</script>";

std::vector<Entry> HostileEntries()
{
    const auto same = [](const Answers& answers, const char* sort_date) { return Entry{answers, answers, sort_date}; };
    return {
        same({"01-04-27", kHostileText, "x\"><img src=x onerror=alert(1)>", "\x9c" "5"}, "2027-01-04T00:00:00"),
        same({"01-04-27", "Day Customer A", "Jos\x82's ring \x01!", "\x9c" "12"}, "2027-01-04T00:00:00"),
        same({"01-04-27", "Day Customer B", "", ""}, "2027-01-04T00:00:00"),
        same({"01-05-27", "J\x81rgen M\x81ller", "<b>bold</b> & more", "1"}, "2027-01-05T00:00:00"),
    };
}

// Whether any process's command line names `text`.
bool AnyProcessNames(const std::string& text)
{
    DIR* proc = opendir("/proc");
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        const std::string cmdline = ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && cmdline.find(text) != std::string::npos) found = true;
    }
    closedir(proc);
    return found;
}

std::string Json(const std::string& text)
{
    std::string out;
    AppendJsonString(out, text);
    return out;
}

TEST(OfficeInABrowser, PagesShowTheExportAndNothingElse)
{
    IntakeFolder folder;
    std::vector<Entry> entries = AwkwardEntries();
    for (const Entry& entry : HostileEntries()) entries.push_back(entry);
    ASSERT_FALSE(WriteLogWithTheProgram(folder, entries).empty());
    // More records than two pages hold, after the ones the program wrote.
    std::string more;
    for (int i = 0; i < 70; ++i)
        more += FormatIntakeRecord({"12-" + std::to_string(1 + i % 28) + "-26", "Customer " + std::to_string(i), "Ring", "10"});
    std::ofstream(folder.LogPath(), std::ios::binary | std::ios::app) << more;

    const std::string exported = folder.File("export.jsonl");
    ASSERT_EQ(RunLogToolInto(folder.path(), {"export", "--format", "jsonl"}, exported).exit_code, 0);

    const std::string users = folder.File("office-users");
    for (const std::string args : {"add pc99 --role police --until 2099-12-31", "add gone --role police --until 2020-01-01"}) {
        const ProcessRun added = RunProcess(
            {"/bin/sh", "-c", "echo pc-secret | '" + kOfficeBinary + "' user " + args + " --users '" + users + "'"},
            {"PATH=/usr/bin:/bin"}, folder.path());
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }

    OfficeProcess shop, chain;
    ASSERT_TRUE(shop.Start(folder.path(), {"--listen", "127.0.0.1:0", "--branch", "shop1"})) << shop.Errors();
    ASSERT_TRUE(chain.Start(folder.path(), {"--listen", "127.0.0.1:0", "--branch", "shop1", "--users", users,
                                            "--audit", folder.File("users-audit.jsonl")}))
        << chain.Errors();

    TempDir scratch;
    const std::string profile = scratch.File("profile");
    const std::string config = scratch.File("config.json");
    std::ofstream(config) << "{\"token_url\":" << Json(shop.address()) << ",\"users_url\":" << Json(chain.address())
                          << ",\"export\":" << Json(exported) << ",\"branch\":\"shop1\""
                          << ",\"audit\":" << Json(folder.File("office-audit.jsonl"))
                          << ",\"users_audit\":" << Json(folder.File("users-audit.jsonl"))
                          << ",\"profile\":" << Json(profile) << ",\"scratch\":" << Json(scratch.path())
                          << ",\"hostile_word\":\"script\",\"hostile_text\":" << Json(kHostileText)
                          << ",\"day\":\"2027-01-04\",\"day_answers\":[\"01-04-27\"]"
                          << ",\"day_names\":[\"Day Customer A\",\"Day Customer B\"]"
                          << ",\"police_password\":\"pc-secret\",\"case\":\"CR-2027/0042\"}";
    const ProcessRun browser = RunProcess(
        {"/usr/bin/python3", std::string(TALVORIN_SOURCE_DIR) + "/tests/office/browser_check.py", config});
    EXPECT_EQ(browser.exit_code, 0) << browser.out << browser.err.substr(0, 4000);
    EXPECT_NE(browser.out.find("failed 0"), std::string::npos) << browser.out;

    EXPECT_FALSE(AnyProcessNames(profile)) << "a browser is left running";
    EXPECT_EQ(shop.Stop(SIGTERM), 0);
    EXPECT_EQ(chain.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace talvorin::testing
