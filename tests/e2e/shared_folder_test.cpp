// Two counters, two accounts, one folder: set up as the manual page says (a
// group, a setgid folder of that group, umask 002 in each account's profile),
// both accounts append to the one intake log. Real accounts are made for the
// test and removed after it, so it runs only as root.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/intake_session.h"
#include "support/process_run.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

// A group and two member accounts with homes, named after this process so
// that test runs side by side do not meet; removed again at the end.
class CounterAccounts {
public:
    CounterAccounts()
        : group("tvg" + std::to_string(getpid())), users{"tva" + std::to_string(getpid()), "tvb" + std::to_string(getpid())}
    {
        Run({"/usr/sbin/groupadd", group});
        for (const std::string& user : users) Run({"/usr/sbin/useradd", "--create-home", "--groups", group, user});
    }
    ~CounterAccounts()
    {
        for (const std::string& user : users) RunProcess({"/usr/sbin/userdel", "--force", "--remove", user});
        RunProcess({"/usr/sbin/groupdel", group});
    }
    CounterAccounts(const CounterAccounts&) = delete;
    CounterAccounts& operator=(const CounterAccounts&) = delete;

    // What the account's login shell sets: its ~/.profile gets `line`.
    void AddToProfile(const std::string& user, const std::string& line) const
    {
        const std::string profile = "/home/" + user + "/.profile";
        WriteFile(profile, ReadFile(profile) + line + "\n");
    }

    const std::string group;
    const std::vector<std::string> users;

private:
    static void Run(const std::vector<std::string>& argv)
    {
        const ProcessRun run = RunProcess(argv);
        EXPECT_EQ(run.exit_code, 0) << argv[0] << " " << argv.back() << ": " << run.err;
    }
};

// Whether every folder above `path` lets other accounts pass.
bool OpenToOthers(fs::path path)
{
    for (path = path.parent_path(); !path.empty() && path != path.root_path(); path = path.parent_path()) {
        struct stat info{};
        if (stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    }
    return true;
}

struct SharingCase {
    const char* name;
    const char* umask_line;  // in both accounts' profiles
    bool second_appends;     // else it ends with the error report and the log keeps one record
};

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.name; }

class SharedCounterFolder : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SharedCounterFolder, SecondAccountAppendsOnlyWhenNewFilesAreGroupWritable)
{
    if (geteuid() != 0) GTEST_SKIP() << "making the two accounts of this test needs root";
    const SharingCase& c = GetParam();

    // The program and the counter folder where both accounts can reach them.
    TempDir base;
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    if (!OpenToOthers(base.path())) GTEST_SKIP() << "a folder above " << base.path() << " is closed to other accounts";
    CounterAccounts accounts;
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string program = base.File("talvorin");
    fs::copy_file(ProgramPath(), program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    const std::string counter = base.File("counter");
    ASSERT_EQ(mkdir(counter.c_str(), 0755), 0);
    const group* counter_group = getgrnam(accounts.group.c_str());
    ASSERT_NE(counter_group, nullptr);
    ASSERT_EQ(chown(counter.c_str(), 0, counter_group->gr_gid), 0);
    ASSERT_EQ(chmod(counter.c_str(), 02775), 0);
    for (const char* image : {kTitleImage, kFormImage}) WriteFile(counter + "/" + image, BuiltImage(image));
    for (const std::string& user : accounts.users) accounts.AddToProfile(user, c.umask_line);

    IntakeFolder unused;  // the sessions run in `counter`, not in a folder of their own
    const Answers entries[] = {{"12-15-92", "Ann Lee", "Gold ring", "75"}, {"12-16-92", "Bo Chan", "Watch", "40"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(accounts.users[i]);
        IntakeSession session{unused};
        // The account's login shell reads its profile and starts the program in the folder.
        ASSERT_TRUE(session.Start(PtyOptions::Run({"setpriv", "--reuid=" + accounts.users[i],
                                                   "--regid=" + accounts.users[i], "--init-groups", "--reset-env",
                                                   "/bin/sh", "-l", "-c",
                                                   "cd '" + counter + "' && exec '" + program + "'"})));
        ASSERT_TRUE(session.PassTitle());
        for (size_t q = 0; q < kFormQuestions.size(); ++q)
            ASSERT_TRUE(session.AnswerQuestion(kFormQuestions[q], entries[i][q]));
        if (i == 0 || c.second_appends) {
            ASSERT_TRUE(session.WaitForConfirmation());
            ASSERT_TRUE(session.PassConfirmation());
            ASSERT_TRUE(session.FinishWithoutPrint());
        } else {
            ASSERT_TRUE(session.pty.WaitForTextAnywhere("Path/File access error in module TALVORIN"));
            ASSERT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0));
        }
    }

    const std::string log = ReadFile(counter + "/" + kLogName);
    EXPECT_EQ(log, IntakeRecord(entries[0]) + (c.second_appends ? IntakeRecord(entries[1]) : ""));
    struct stat info{};
    ASSERT_EQ(stat((counter + "/" + kLogName).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, counter_group->gr_gid) << "the setgid folder gives the log its group";
    EXPECT_EQ((info.st_mode & 0020) != 0, c.second_appends) << std::oct << (info.st_mode & 0777);
}

INSTANTIATE_TEST_SUITE_P(Umask, SharedCounterFolder,
                         ::testing::Values(SharingCase{"GroupWritable", "umask 002", true},
                                           SharingCase{"OwnerOnly", "umask 022", false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace talvorin::testing
